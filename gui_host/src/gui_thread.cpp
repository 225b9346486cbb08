// The GUI thread: window, UI context, frame loop and shut-down; and the tick thread.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "bmp.h"
#include "draw_digest.h"
#include "font_builder.h"
#include "gui_host/host.h"
#include "idle_schedule.h"
#include "qm_os/sleep.h"
#include "item_hooks.h"
#include "language_setting.h"
#include "layout_settings.h"
#include "pacer.h"
#include "window_sizing.h"
#include "qm_window/window_layer.h"

const std::vector<gui_host_ui_hooks*>& gui_host_ui_hook_list();
const std::vector<gui_kit_context>& gui_host_kit_context_list();
void gui_host_mark_worker_thread(int kind);

namespace {

// Launcher root window: no title bar, not resizable or movable, no scrollbar or collapse, no
// background, no saved settings, never brought to front. (This Dear ImGui has no docking, so
// there is no NoDocking flag to add.)
constexpr ImGuiWindowFlags k_root_window_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr int k_direct_launch_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize;

// Reads the layout file ourselves: this Dear ImGui runs strlen over an unterminated buffer
// when the file exists but is empty (a write cut short leaves exactly that).
void load_layout_settings() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.IO.IniFilename) {
        std::ifstream f(g.IO.IniFilename, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(f), {}};
        const std::string usable = usable_layout_settings(data);
        if (!usable.empty()) ImGui::LoadIniSettingsFromMemory(usable.c_str(), usable.size());
    }
    g.SettingsLoaded = true;
}

// Something on screen moves or waits for its next frame: a held widget (a drag, a text field
// with its blinking cursor), a pressed button, a window in its hidden sizing frame, a popup
// opened but not yet drawn.
bool ui_needs_next_frame() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 || g.IO.WantTextInput) return true;
    for (bool down : g.IO.MouseDown)
        if (down) return true;
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (!p.Window) return true;
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0)) return true;
    return false;
}

}  // namespace

void qmdev_gui_host::center_window(int width, int height) {
    int outer_w = width, outer_h = height;
    window_->window_size_for_client(width, height, &outer_w, &outer_h);
    const qm_window::int_rect wa = window_->work_area();
    window_->set_position(wa.x + (wa.w - outer_w) / 2, wa.y + (wa.h - outer_h) / 2);
}

void qmdev_gui_host::create_ui_context() {
    IMGUI_CHECKVERSION();
    imgui_context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // Multi-viewports do not exist in this Dear ImGui: the option is kept and changes nothing.
    ImGui::StyleColorsDark();
    // The default font of this atlas is built while the font step builds its own elsewhere.
    io.Fonts->FontBuilderIO = qm_imgui_font_builder();
    add_language_setting_handler(state_);
    load_layout_settings();
}

bool qmdev_gui_host::create_host_window() {
    start_error_.clear();
    {
        std::lock_guard fl(factory_mutex_);
        window_ = window_factory_ ? window_factory_() : qm_window::make_window_layer(nullptr);
    }
    if (!window_) {
        start_error_ = "no window layer";
        return false;
    }
    qm_window::window_config cfg;
    cfg.title = direct_launch_ ? "da_radi/" + direct_name_ : std::string("da_radi");
    cfg.client_width = 640;
    cfg.client_height = 480;
    cfg.instance = run_instance_;
    if (!window_->create(cfg, &start_error_)) {
        window_.reset();
        return false;
    }
    center_window(640, 480);
    window_->set_rounded_corners(true);
    set_module_size(640, 480);

    const float dpi = window_->dpi();
    if (dpi > 0) ImGui::GetIO().FontGlobalScale = dpi / 96.0f;
    if (!window_->init_imgui_backends()) {
        start_error_ = "the UI back ends could not be initialised";
        window_->destroy();
        window_.reset();
        return false;
    }
    qm_imgui_hooks::enable_for(ImGui::GetCurrentContext());
    qm_window::set_active_layer(window_.get());
    {
        std::lock_guard wl(wake_mutex_);
        wake_target_ = window_.get();
    }
    qm_imgui_hooks::set_frame_waker(&gui_host_request_frame);
    return true;
}

void qmdev_gui_host::destroy_host_window() {
    qm_imgui_hooks::set_frame_waker(nullptr);
    {
        std::lock_guard wl(wake_mutex_);
        wake_target_ = nullptr;
    }
    qm_window::set_active_layer(nullptr);
    if (window_) window_->shutdown_imgui_backends();
    if (imgui_context_) {
        ImGui::DestroyContext(static_cast<ImGuiContext*>(imgui_context_));
        imgui_context_ = nullptr;
    }
    if (window_) window_->destroy();
    window_.reset();
}

void qmdev_gui_host::take_working_size() {
    int w, h;
    if (run_options_.agent_mode) {
        w = run_options_.agent_window_width;
        h = run_options_.agent_window_height;
    } else {
        startup_client_size(window_->work_area(), &w, &h);
    }
    window_->set_client_size(w, h);
    center_window(w, h);
    set_module_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void qmdev_gui_host::adopt_pending() {
    std::unique_lock ml(state_.modules_lock);
    if (state_.pending_modules.empty()) return;
    const uint32_t w = state_.client_width.load(), h = state_.client_height.load();
    for (auto& m : state_.pending_modules) {
        // Launched before the start-up sizing or a resize: the module learns the size now.
        if (m->width != w || m->height != h) m->set_pending_size(w, h);
        m->on_start();
        state_.running_modules.push_back(std::move(m));
    }
    state_.pending_modules.clear();
    direct_module_seen_ = true;
    wake_tick_thread();
}

void qmdev_gui_host::process_close_queue() {
    std::vector<gui_app_module_ptr> dropped;
    {
        std::unique_lock ml(state_.modules_lock);
        if (state_.to_close.empty()) return;
        auto& running = state_.running_modules;
        for (qmdev_gui_host_lib_module* p : state_.to_close) {
            // A module can be queued twice (its own close button and apps_stop in one frame):
            // only an entry still in the running list reaches the module.
            auto it = std::find_if(running.begin(), running.end(),
                                   [p](const gui_app_module_ptr& m) { return m.get() == p; });
            if (it == running.end()) continue;
            p->on_close();
            p->closed = true;
            dropped.push_back(std::move(*it));
            running.erase(it);
        }
        state_.to_close.clear();
    }
}

void qmdev_gui_host::draw_modules(const std::vector<gui_app_module_ptr>& modules, int flags) {
    for (const auto& m : modules) {
        if (!m || m->closed) continue;
        m->apply_pending();
        m->draw(flags);
    }
}

void qmdev_gui_host::shutdown_modules() {
    std::vector<gui_app_module_ptr> dropped;
    {
        std::unique_lock ml(state_.modules_lock);
        for (auto& m : state_.running_modules) {
            m->on_close();
            m->closed = true;
        }
        dropped.swap(state_.running_modules);
        // Raw pointers queued in this run: a module of the next run can be allocated at the
        // same address and would be closed on adoption.
        state_.to_close.clear();
    }
}

void qmdev_gui_host::load_fonts() {
    const auto& hooks = gui_host_ui_hook_list();
    if (hooks.empty()) return;
    for (auto* h : hooks) h->load_fonts(*this);
    window_->rebuild_fonts_texture();
}

void qmdev_gui_host::apply_language() {
    // The modules take the new language only now, with the glyphs it needs.
    load_fonts();
    const qm_gui_language language = state_.language.load();
    for (const auto& m : running_modules())
        if (m) m->set_pending_language(language);
    ImGui::MarkIniSettingsDirty();
}

int qmdev_gui_host::pump_messages() {
    const qm_window::pump_result r = window_->pump_events();
    if (r.events) events_since_frame_ = true;
    if (r.close_requested) state_.terminate_requested.exchange(true);
    if (state_.terminate_requested.load()) return -1;
    // The rounded region follows the window state (X11 only records it).
    if (r.resized || r.dpi_changed) window_->set_rounded_corners(!window_->is_maximized());
    if (r.skip_rendering()) return -2;
    int w = 0, h = 0;
    if (window_->take_pending_resize(&w, &h) && w > 0 && h > 0)
        set_module_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    window_->begin_frame();
    return 0;
}

void qmdev_gui_host::new_frame() {
    qm_imgui_hooks::notify_before_new_frame(ImGui::GetCurrentContext());
    ImGui::NewFrame();
}

bool qmdev_gui_host::capture_window_bmp(const char* path) {
    if (!window_) return false;
    qm_window::pixel_image img;
    if (!window_->read_back(img, 4) || img.width <= 0 || img.height <= 0) return false;
    if (img.bottom_up) qm_window::flip_rows(img);
    return write_bmp(path, img.pixels.data(), img.width, img.height, static_cast<int>(img.row_pitch()),
                     img.blue_first);
}

void qmdev_gui_host::screenshot_step() {
    const gui_host_options& o = run_options_;
    if (!o.agent_mode || state_.screenshot_done.load() || o.agent_screenshot_path.empty()) return;
    const int c = state_.rendered_frame_count.load();
    // An early picture exists even if the run never reaches the chosen frame.
    if (c == 0 && o.agent_screenshot_frame > 1) capture_window_bmp(o.agent_screenshot_path.c_str());
    if (c + 1 >= o.agent_screenshot_frame)
        state_.screenshot_done = capture_window_bmp(o.agent_screenshot_path.c_str());
}

void qmdev_gui_host::render_frame() {
    ImGui::Render();
    qm_imgui_hooks::notify_after_render(ImGui::GetCurrentContext());
    ImDrawData* draw_data = ImGui::GetDrawData();
    if (skip_unchanged_present_) {
        // Software GL makes a full repaint the dearest part of a frame: one that looks exactly
        // like the window's picture is not drawn.
        const uint64_t digest = draw_data_digest(draw_data);
        const bool same = presented_digest_valid_ && digest == presented_digest_;
        presented_digest_ = digest;
        presented_digest_valid_ = true;
        if (same) return;
    } else {
        presented_digest_valid_ = false;
    }
    window_->render_draw_data(draw_data, ImVec4(1, 1, 1, 1));
    screenshot_step();
    window_->present(run_options_.present_sync_interval);
}

void qmdev_gui_host::frame_loop() {
    const gui_host_options& o = run_options_;
    const bool frame_limit = o.agent_mode && o.agent_exit_after_frames > 0;
    // Automation counts and paces every frame as it always did.
    const bool idle = o.idle_mode && !o.agent_mode;
    frame_pacer pacer(o.target_fps);
    idle_schedule schedule;
    while (state_.gui_running.load()) {
        if (pump_messages() != 0) {
            if (state_.terminate_requested.load()) {
                state_.gui_running.exchange(false);
                break;
            }
            if (frame_limit && ++state_.loop_frame_count >= o.agent_exit_after_frames) {
                state_.terminate_requested.exchange(true);
                state_.gui_running.exchange(false);
                break;
            }
            // Hidden or minimised: the window's next event (or a wake-up) ends the wait.
            if (idle) window_->wait_events(static_cast<int>(idle_schedule::k_longest_idle_ns / 1000000));
            else qm_os::sleep_for_ms(10);
            continue;
        }
        // This frame answers every request made so far; a draw may ask for the next one.
        frame_requested_.store(false);
        const bool had_events = std::exchange(events_since_frame_, false);
        // After an event the picture is drawn whatever it holds (an exposed window needs it).
        skip_unchanged_present_ = idle && !had_events;
        if (state_.font_reload_requested.exchange(false)) apply_language();
        // Read before adoption: a launch that settled before this point has its module adopted
        // below, so an empty list then really means the direct launch is over.
        const bool direct_may_end = direct_module_seen_.load() || direct_launch_settled_.load();
        new_frame();
        adopt_pending();
        process_close_queue();
        std::vector<gui_app_module_ptr> modules = running_modules();

        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(vp->WorkSize, ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.0f);
        const auto& hooks = gui_host_ui_hook_list();
        if (direct_launch_) {
            ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
            if (modules.empty()) {
                if (direct_name_.empty()) ImGui::Text("Launching module...");
                else ImGui::Text("Launching %s...", direct_name_.c_str());
            } else {
                draw_modules(modules, k_direct_launch_flags);
            }
            ImGui::PopStyleVar();
            if (modules.empty() && direct_may_end) state_.terminate_requested.exchange(true);
        } else {
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("da_radi root window", nullptr, k_root_window_flags);
            ImGui::PopStyleVar();
            for (auto* h : hooks) h->draw_root_window(*this);
            ImGui::End();
            draw_modules(modules, 0);
        }
        render_frame();
        ++state_.rendered_frame_count;
        const int loops = ++state_.loop_frame_count;

        if (state_.terminate_requested.load()) {
            state_.gui_running.exchange(false);
        } else if (frame_limit && loops >= o.agent_exit_after_frames) {
            state_.terminate_requested.exchange(true);
            state_.gui_running.exchange(false);
        } else if (!idle) {
            pacer.pace();
        } else {
            const bool active =
                frame_requested_.load() || ui_needs_next_frame() || qm_imgui_hooks::listener_wants_frames();
            const int64_t now = frame_pacer::now_ns();
            schedule.frame_done(had_events, active, now);
            if (schedule.keep_rate()) {
                pacer.pace();
            } else {
                window_->wait_events(schedule.idle_wait_ms(now));
                pacer.reset();
            }
        }
    }
}

void qmdev_gui_host::gui_thread_main() {
    gui_host_mark_worker_thread(1);
    {
        // An apps_stop that raced the last run's end may have queued a pointer after it.
        std::unique_lock ml(state_.modules_lock);
        state_.to_close.clear();
    }
    const auto& hooks = gui_host_ui_hook_list();
    create_ui_context();
    // The fonts are built while the window and its renderer are made.
    for (auto* h : hooks) h->prepare_fonts(*this);
    if (!create_host_window()) {
        for (auto* h : hooks) h->on_start_failed(*this);
        ImGui::GetIO().IniFilename = nullptr;  // a start that failed leaves the layout file alone
        destroy_host_window();
        // No window, no GUI: the caller's wait ends with -3 and the GUI counts as ended.
        std::fprintf(stderr, "qmdev_gui: the GUI could not start: %s\n",
                     start_error_.empty() ? "unknown reason" : start_error_.c_str());
        std::fflush(stderr);
        state_.terminate_requested.exchange(true);
        state_.gui_running.exchange(false);
        state_.gui_thread_live.exchange(false);
        return;
    }
    for (auto* h : hooks) h->on_context_created(*this);
    const auto& kits = gui_host_kit_context_list();
    for (const auto& k : kits) k.create();

    state_.ready.exchange(true);
    adopt_pending();
    const bool splash = !run_options_.agent_mode;
    if (splash) {
        for (auto* h : hooks) h->show_startup_splash(*this);
        load_fonts();
        take_working_size();
    } else {
        // Nothing is on screen yet: the window takes its size while the atlas is still built.
        take_working_size();
        load_fonts();
    }

    frame_loop();
    skip_unchanged_present_ = false;
    wake_tick_thread();

    shutdown_modules();
    ImGui::GetIO().Fonts->Clear();
    for (auto* hk : hooks) hk->on_context_destroying(*this);
    for (auto k = kits.rbegin(); k != kits.rend(); ++k) k->destroy();
    {
        std::unique_lock cl(state_.clients_lock);
        state_.clients.clear();
    }
    state_.ready.exchange(false);
    destroy_host_window();
    // Only now is the GUI closed: a caller that then ends the process or rewrites the layout
    // file must not race the save above.
    state_.gui_thread_live.exchange(false);
}

void qmdev_gui_host::wake_tick_thread() {
    {
        std::lock_guard tl(tick_mutex_);
        tick_wake_ = true;
    }
    tick_cv_.notify_all();
}

void qmdev_gui_host::tick_thread_main() {
    gui_host_mark_worker_thread(2);
    while (state_.tick_running.load()) {
        std::vector<gui_app_module_ptr> modules = running_modules();
        bool ticked = false;
        for (const auto& m : modules) {
            if (!m || m->closed || !m->wants_tick) continue;
            m->on_tick();
            ticked = true;
        }
        if (state_.terminate_requested.load()) {
            state_.tick_running.exchange(false);
        } else if (ticked) {
            qm_os::sleep_for_ms(10);
        } else {
            // Woken by an adopted module or a termination; the time-out is only a safety net.
            std::unique_lock tl(tick_mutex_);
            tick_cv_.wait_for(tl, std::chrono::seconds(1), [this] { return tick_wake_; });
            tick_wake_ = false;
        }
    }
}
