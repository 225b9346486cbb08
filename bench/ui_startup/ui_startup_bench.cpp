// Start-up time of the GUI: from qmdev_gui_app_run to the first presented frame that carries
// the launcher root window, on the real window layer (run it under scripts/with-display).
// The window layer is wrapped so the present itself is timed; each run starts a fresh GUI
// (window, context, fonts) in the same process.
//
// Each mode also gets a breakdown of where that time goes, from the window layer's calls as
// the GUI thread makes them: window and GL context, the UI back ends, the splash, the wait for
// the font atlas (built on a thread of its own meanwhile), its texture upload, the sizing to
// the working size (before the wait when no splash is on screen), the first root-window frame,
// its read-back and present; and the atlas build alone, without a window.
//
// Then, from exec to the first frame's picture on disk, Mivor (automation mode: fonts, no
// splash) against bare_first_frame, a bare SDL2 + OpenGL + Dear ImGui program that reads its
// first frame back the same way, in alternating runs.
//
// Usage: ui_startup_bench [runs]   (default 5)
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "item_hooks.h"
#include "qm_gui/fonts.h"
#include "qm_window/window_layer.h"
#include "qm_os/paths.h"
#include "qm_os/process.h"
#include "qm_os/environment.h"
#include "spread.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<bool> g_root_drawn{false};  // the frame just rendered holds the root window
std::atomic<int> g_presents{0};
std::atomic<bool> g_done{false};
clock_type::time_point g_first_present, g_root_present, g_ready;

// The window layer's calls of one run, as the GUI thread made them (written by it only, read
// after the run has ended).
struct layer_call {
    enum kind { create, backends, begin_frame, draw, read_back, present, fonts_texture, sizing } what;
    clock_type::time_point start, end;
};
std::vector<layer_call> g_calls;

class call_timer {
public:
    explicit call_timer(layer_call::kind k) : k_(k), start_(clock_type::now()) {}
    ~call_timer() {
        if (!g_done) g_calls.push_back({k_, start_, clock_type::now()});
    }

private:
    layer_call::kind k_;
    clock_type::time_point start_;
};

class timing_layer final : public qm_window::window_layer {
public:
    explicit timing_layer(std::unique_ptr<qm_window::window_layer> inner) : in_(std::move(inner)) {}
    const char* name() const override { return in_->name(); }
    bool create(const qm_window::window_config& c, std::string* e) override {
        call_timer t(layer_call::create);
        return in_->create(c, e);
    }
    void destroy() override { in_->destroy(); }
    bool created() const override { return in_->created(); }
    bool init_imgui_backends() override {
        call_timer t(layer_call::backends);
        return in_->init_imgui_backends();
    }
    void shutdown_imgui_backends() override { in_->shutdown_imgui_backends(); }
    qm_window::pump_result pump_events() override { return in_->pump_events(); }
    bool wait_events(int ms) override { return in_->wait_events(ms); }
    void wake() override { in_->wake(); }
    void begin_frame() override {
        call_timer t(layer_call::begin_frame);
        in_->begin_frame();
    }
    void render_draw_data(ImDrawData* d, const ImVec4& c) override {
        call_timer t(layer_call::draw);
        in_->render_draw_data(d, c);
    }
    bool present(int sync) override {
        const bool r = [&] {
            call_timer t(layer_call::present);
            return in_->present(sync);
        }();
        const auto now = clock_type::now();
        if (g_presents++ == 0) g_first_present = now;
        if (g_root_drawn.exchange(false) && !g_done.exchange(true)) g_root_present = now;
        return r;
    }
    bool read_back(qm_window::pixel_image& o, int b) override {
        call_timer t(layer_call::read_back);
        return in_->read_back(o, b);
    }
    bool has_pending_resize() const override { return in_->has_pending_resize(); }
    bool take_pending_resize(int* w, int* h) override { return in_->take_pending_resize(w, h); }
    void client_size(int* w, int* h) const override { in_->client_size(w, h); }
    void set_client_size(int w, int h) override {
        call_timer t(layer_call::sizing);
        in_->set_client_size(w, h);
    }
    void position(int* x, int* y) const override { in_->position(x, y); }
    void set_position(int x, int y) override {
        call_timer t(layer_call::sizing);
        in_->set_position(x, y);
    }
    qm_window::int_rect work_area() const override { return in_->work_area(); }
    float dpi() const override { return in_->dpi(); }
    void set_title(const std::string& t) override { in_->set_title(t); }
    void minimize() override { in_->minimize(); }
    void maximize() override { in_->maximize(); }
    void restore() override { in_->restore(); }
    bool is_maximized() const override { return in_->is_maximized(); }
    bool is_minimized() const override { return in_->is_minimized(); }
    void request_close() override { in_->request_close(); }
    void move_by(int dx, int dy) override { in_->move_by(dx, dy); }
    void set_drag_area(const qm_window::int_rect& r) override { in_->set_drag_area(r); }
    qm_window::int_rect drag_area() const override { return in_->drag_area(); }
    void set_rounded_corners(bool on) override { in_->set_rounded_corners(on); }
    bool rounded_corners() const override { return in_->rounded_corners(); }
    ImTextureID create_texture_rgba(const unsigned char* p, int w, int h, int pitch) override {
        return in_->create_texture_rgba(p, w, h, pitch);
    }
    bool update_texture_rgba(ImTextureID t, const unsigned char* p, int w, int h, int pitch) override {
        return in_->update_texture_rgba(t, p, w, h, pitch);
    }
    void release_texture(ImTextureID t) override { in_->release_texture(t); }
    std::size_t texture_count() const override { return in_->texture_count(); }
    bool rebuild_fonts_texture() override {
        call_timer t(layer_call::fonts_texture);
        return in_->rebuild_fonts_texture();
    }

private:
    std::unique_ptr<qm_window::window_layer> in_;
};

// Marks frames that drew the launcher root window.
class root_watch final : public qm_imgui_hooks::frame_listener {
public:
    void before_new_frame(ImGuiContext*) override {}
    void after_render(ImGuiContext* ctx) override {
        ImGuiWindow* w = ImGui::FindWindowByName("da_radi root window");
        if (w != nullptr && w->LastFrameActive == ctx->FrameCount) g_root_drawn = true;
    }
};

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Where one start's time went, in milliseconds (see the file comment).
struct breakdown {
    double window = 0, backends = 0, splash = 0, atlas_wait = 0, upload = 0, sizing = 0, frame = 0,
           read_back = 0, present = 0;
};

constexpr struct {
    const char* label;
    double breakdown::*field;
} k_phases[] = {
    {"window + GL context", &breakdown::window},
    {"UI back ends", &breakdown::backends},
    {"splash", &breakdown::splash},
    {"waiting for the atlas", &breakdown::atlas_wait},
    {"atlas texture upload", &breakdown::upload},
    {"sizing to the working size, pump", &breakdown::sizing},
    {"first root frame (build, draw)", &breakdown::frame},
    {"its read-back", &breakdown::read_back},
    {"its present", &breakdown::present},
};

struct run_result {
    double ready_ms, first_present_ms, root_ms;
    breakdown parts;
};

// Reads the phases off the calls of one run; false when the run made none of the expected.
bool read_phases(const std::vector<layer_call>& calls, breakdown* out) {
    auto first = [&](layer_call::kind k, std::size_t from = 0) -> const layer_call* {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].what == k) return &calls[i];
        return nullptr;
    };
    const layer_call* create = first(layer_call::create);
    const layer_call* backends = first(layer_call::backends);
    const layer_call* fonts = first(layer_call::fonts_texture);
    if (!create || !backends || !fonts) return false;
    const std::size_t after_fonts = static_cast<std::size_t>(fonts - calls.data()) + 1;
    const layer_call* begin = first(layer_call::begin_frame, after_fonts);
    const layer_call* draw = first(layer_call::draw, after_fonts);
    const layer_call* present = first(layer_call::present, after_fonts);
    if (!begin || !draw || !present) return false;
    const layer_call* splash = first(layer_call::present);
    const clock_type::time_point fonts_asked =
        splash != nullptr && splash->end < fonts->start ? splash->end : backends->end;
    // Sizing runs after the fonts, or (with nothing on screen yet) while the atlas is built.
    double sizing_before_fonts = 0;
    for (const layer_call& c : calls)
        if (c.what == layer_call::sizing && c.start >= fonts_asked && c.end <= fonts->start)
            sizing_before_fonts += ms(c.end - c.start);
    out->window = ms(create->end - create->start);
    out->backends = ms(backends->end - backends->start);
    out->splash = ms(fonts_asked - backends->end);
    out->atlas_wait = ms(fonts->start - fonts_asked) - sizing_before_fonts;
    out->upload = ms(fonts->end - fonts->start);
    out->sizing = sizing_before_fonts + ms(begin->start - fonts->end);
    out->frame = ms(draw->end - begin->start);
    if (const layer_call* rb = first(layer_call::read_back, after_fonts))
        out->read_back = ms(rb->end - rb->start);
    out->present = ms(present->end - present->start);
    return true;
}

bool one_run(const std::vector<std::string>& args, run_result* out) {
    qmdev_gui_host& host = qmdev_gui_host::instance();
    static std::vector<std::string> keep;
    static std::vector<char*> argv;
    keep = args;
    argv.clear();
    for (auto& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    host.set_init_info(static_cast<int>(keep.size()), argv.data(), nullptr);
    g_root_drawn = false;
    g_presents = 0;
    g_calls.clear();
    g_done = false;

    const auto t0 = clock_type::now();
    if (host.app_run("", nullptr) != 0) return false;
    g_ready = clock_type::now();
    const auto limit = t0 + std::chrono::seconds(30);
    while (!g_done && clock_type::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool ok = g_done.load();
    host.request_terminate();
    host.terminate();
    if (!ok || !read_phases(g_calls, &out->parts)) return false;
    out->ready_ms = ms(g_ready - t0);
    out->first_present_ms = ms(g_first_present - t0);
    out->root_ms = ms(g_root_present - t0);
    return true;
}

template <typename T>
double median_by(const std::vector<T>& r, double T::*f) {
    std::vector<double> v;
    for (const T& x : r) v.push_back(x.*f);
    return median_of(std::move(v));
}

void report(const char* what, const std::vector<run_result>& r) {
    auto minmax = [&](double run_result::*f, bool want_max) {
        double m = r[0].*f;
        for (auto& x : r) m = want_max ? std::max(m, x.*f) : std::min(m, x.*f);
        return m;
    };
    std::printf(
        "%-34s runs %zu  ready %7.1f ms  first present %7.1f ms  root window presented %7.1f ms"
        " (min %.1f, max %.1f)\n",
        what, r.size(), median_by(r, &run_result::ready_ms), median_by(r, &run_result::first_present_ms),
        median_by(r, &run_result::root_ms), minmax(&run_result::root_ms, false),
        minmax(&run_result::root_ms, true));
    std::vector<breakdown> parts;
    for (const run_result& x : r) parts.push_back(x.parts);
    for (const auto& p : k_phases) std::printf("    %-32s %7.1f ms\n", p.label, median_by(parts, p.field));
}

// The atlas for `language` built on this thread, as a language switch builds it.
double atlas_build_ms(qm_gui_language language, int runs) {
    ImFontAtlas atlas;
    qm_gui_font_request r;
    r.language = language;
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = clock_type::now();
        qm_gui_build_font_atlas(atlas, r);
        v.push_back(ms(clock_type::now() - t0));
    }
    return median_of(std::move(v));
}

// Milliseconds from exec until the program has written its first frame's picture (at least
// `bytes` in `file`); negative when it never did.
double exec_to_picture(const std::vector<std::string>& argv, const std::filesystem::path& file,
                       std::uintmax_t bytes) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    qm_os::spawn_options o;
    o.env = {{"QMDEV_GUI_PLATFORM", "sdl"}};
    o.working_dir = file.parent_path();
    o.stdout_file = file.parent_path() / "stdout.txt";
    qm_os::child_process child;
    const auto t0 = clock_type::now();
    if (!child.start(argv, o)) return -1;
    double ms = -1;
    while (clock_type::now() - t0 < std::chrono::seconds(20)) {
        if (std::filesystem::file_size(file, ec) >= bytes && !ec) {
            ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    child.wait_for(std::chrono::seconds(20));
    return ms;
}

void exec_comparison(int runs) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ui_startup_exec_" + std::to_string(qm_os::process_id()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path bin = qm_os::executable_dir();
    const std::uintmax_t bytes = 1280u * 800u * 3u;  // 24-bit pixels of a 1280x800 frame
    const std::vector<std::string> mivor = {
        (bin / "Mivor").string(), "--qmdev-gui-agent-screenshot=" + (dir / "mivor.bmp").string(),
        "--qmdev-gui-agent-screenshot-frame=1", "--qmdev-gui-agent-exit-after-frames=1"};
    const std::vector<std::string> bare = {(bin / "bare_first_frame").string(), (dir / "bare.rgb").string()};
    std::vector<double> ours, base;
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first, so neither always finds the caches warm.
        if (i % 2) base.push_back(exec_to_picture(bare, dir / "bare.rgb", bytes));
        ours.push_back(exec_to_picture(mivor, dir / "mivor.bmp", bytes));
        if (i % 2 == 0) base.push_back(exec_to_picture(bare, dir / "bare.rgb", bytes));
    }
    const double o = median_of(ours), b = median_of(base);
    std::printf(
        "exec to first frame on disk      Mivor %7.1f ms  bare SDL2+GL+ImGui %7.1f ms  ratio %.2f"
        "  (median of %d alternating runs)\n",
        o, b, b > 0 ? o / b : 0.0, runs);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "ui_startup_bench: needs a display (run under scripts/with-display)\n");
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qm_os::set_environment("QMDEV_GUI_PLATFORM", "sdl");
    root_watch watch;
    qm_imgui_hooks::set_frame_listener(&watch);
    qmdev_gui_host& host = qmdev_gui_host::instance();
    host.set_window_factory(
        [] { return std::make_unique<timing_layer>(qm_window::make_window_layer("sdl")); });

    const std::string shot = (std::filesystem::temp_directory_path() /
                              ("ui_startup_bench_" + std::to_string(qm_os::process_id()) + ".bmp"))
                                 .string();
    struct mode {
        const char* name;
        std::vector<std::string> args;
    };
    const mode modes[] = {
        {"normal start (splash, fonts)", {"ui_startup_bench"}},
        // Automation also reads the first frame back for its early picture.
        {"automation mode (no splash)", {"ui_startup_bench", "--qmdev-gui-agent-screenshot=" + shot}},
    };
    std::printf(
        "ui_startup: time from qmdev_gui_app_run to the first presented root-window frame "
        "(median of %d runs, language %d)\n",
        runs, static_cast<int>(host.state().language.load()));
    std::printf("atlas build alone (no window)              %7.1f ms\n",
                atlas_build_ms(host.state().language.load(), runs));
    for (const mode& m : modes) {
        std::vector<run_result> results;
        for (int i = 0; i < runs; ++i) {
            run_result r{};
            if (!one_run(m.args, &r)) {
                std::fprintf(stderr, "ui_startup_bench: run %d of '%s' never presented the root window\n", i,
                             m.name);
                return 1;
            }
            results.push_back(r);
        }
        report(m.name, results);
    }
    qm_imgui_hooks::set_frame_listener(nullptr);
    std::filesystem::remove(shot);
    exec_comparison(runs);
    return 0;
}
