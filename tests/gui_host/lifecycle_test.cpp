// The GUI thread's life cycle on the headless window layer: launch, adoption, drawing, closing,
// the direct-launch mode, automation limits, restart and failure to start.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "probe_layer.h"
#include "qm_window/window_layer.h"
#include "qmdev_gui.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

std::mutex g_log_mutex;
std::vector<std::string> g_log;  // "title:event"

void log_event(const std::string& e) {
    std::lock_guard lk(g_log_mutex);
    g_log.push_back(e);
}

std::vector<std::string> log_copy() {
    std::lock_guard lk(g_log_mutex);
    return g_log;
}

size_t count_of(const std::string& e) {
    auto l = log_copy();
    return static_cast<size_t>(std::count(l.begin(), l.end(), e));
}

class probe : public qmdev_gui_host_lib_module {
public:
    using qmdev_gui_host_lib_module::qmdev_gui_host_lib_module;
    ~probe() override { log_event(title + ":destroyed"); }
    void on_start() override { log_event(title + ":start"); }
    void on_tick() override { ticks.fetch_add(1); }
    void on_close() override {
        log_event(title + ":close");
        if (closed.load()) log_event(title + ":closed-twice");
    }
    void on_size_changed() override {
        log_event(title + ":size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void on_language_changed() override {
        log_event(title + ":language " + std::to_string(static_cast<int>(language)));
    }
    void draw(int flags) override {
        if (closed.load()) log_event(title + ":drawn-after-close");
        draws.fetch_add(1);
        last_flags.store(flags);
        std::function<void(probe&)> hook;
        {
            std::lock_guard lk(hook_mutex);
            hook = on_draw;
        }
        if (hook) hook(*this);
        ImGui::Begin(title.c_str());
        ImGui::Text("%s", title.c_str());
        ImGui::End();
    }
    std::atomic<int> draws{0};
    std::atomic<int> ticks{0};
    std::atomic<int> last_flags{-1};
    void set_on_draw(std::function<void(probe&)> f) {
        std::lock_guard lk(hook_mutex);
        on_draw = std::move(f);
    }

private:
    std::mutex hook_mutex;
    std::function<void(probe&)> on_draw;
};

// Size as the module sees it (written by the GUI thread under the module's lock).
std::pair<uint32_t, uint32_t> size_of(qmdev_gui_host_lib_module& m) {
    std::shared_lock lk(m.lock);
    return {m.width, m.height};
}

std::mutex g_made_mutex;
std::vector<std::weak_ptr<probe>> g_made;

std::shared_ptr<probe> made(const std::string& title) {
    std::lock_guard lk(g_made_mutex);
    for (auto& w : g_made)
        if (auto p = w.lock(); p && p->title == title) return p;
    return nullptr;
}

gui_app_module_ptr make_probe(std::string name, std::string title, void* ud, float scale, uint32_t w,
                              uint32_t h, qm_gui_language lang) {
    auto p = std::make_shared<probe>(std::move(name), std::move(title), ud, scale, w, h, lang);
    std::lock_guard lk(g_made_mutex);
    g_made.push_back(p);
    return p;
}

const gui_app_define k_multi{"", "multi", nullptr, false, nullptr, 0};
const gui_app_define k_single{"Sim", "single", nullptr, true, nullptr, 0};
const gui_app_define k_broken{"", "broken", nullptr, false, nullptr, 0};
const bool k_r1 = gui_app_register(k_multi, make_probe);
const bool k_r2 = gui_app_register(k_single, make_probe);
const bool k_r3 = gui_app_register(k_broken,
                                   [](std::string, std::string, void*, float, uint32_t, uint32_t,
                                      qm_gui_language) -> gui_app_module_ptr { return nullptr; });

// Hands out one module object again and again, reopened: a module of a new run that the
// allocator placed where a module of the last run was.
std::shared_ptr<probe> g_recycled;
const gui_app_define k_recycled{"", "recycled", nullptr, false, nullptr, 0};
const bool k_r4 = gui_app_register(k_recycled,
                                   [](std::string name, std::string title, void* ud, float scale, uint32_t w,
                                      uint32_t h, qm_gui_language lang) -> gui_app_module_ptr {
                                       if (!g_recycled)
                                           g_recycled = std::make_shared<probe>(
                                               std::move(name), std::move(title), ud, scale, w, h, lang);
                                       g_recycled->closed = false;
                                       return g_recycled;
                                   });

// Counts the host's calls into the UI layer, and notes the order of the last start's.
struct hook_probe : gui_host_ui_hooks {
    std::atomic<int> prepared{0}, start_failed{0}, created{0}, splash{0}, fonts{0}, root{0}, destroying{0};
    void prepare_fonts(qmdev_gui_host&) override {
        prepared++;
        {
            std::lock_guard l(order_mutex);
            order.clear();
        }
        root_noted = false;
        note("prepare");
    }
    void on_start_failed(qmdev_gui_host&) override { start_failed++; }
    void on_context_created(qmdev_gui_host&) override {
        created++;
        note("theme");
    }
    void show_startup_splash(qmdev_gui_host&) override {
        splash++;
        note("splash");
    }
    void load_fonts(qmdev_gui_host& h) override {
        fonts++;
        note("fonts at " + std::to_string(h.state().client_width.load()));
        if (fonts_wait) fonts_wait(h);
    }
    std::function<void(qmdev_gui_host&)> fonts_wait;  // set by a test while no GUI runs
    void draw_root_window(qmdev_gui_host&) override {
        root++;
        if (!root_noted.exchange(true)) note("root");
    }
    void on_context_destroying(qmdev_gui_host&) override { destroying++; }

    void note(const std::string& what) {
        std::lock_guard l(order_mutex);
        order += (order.empty() ? "" : ", ") + what;
    }
    std::string start_order() {
        std::lock_guard l(order_mutex);
        return order;
    }
    std::mutex order_mutex;
    std::string order;
    std::atomic<bool> root_noted{false};
} g_hooks;
const bool k_hooks = (gui_host_register_ui_hooks(&g_hooks), true);

// Kit contexts: made after the UI hooks' start-up step, inside the UI context, and gone in
// reverse order after their shut-down step.
void kit_event(const char* kit, const char* what) {
    log_event(std::string("kit:") + kit + ":" + what + (ImGui::GetCurrentContext() ? "" : ":no-ui") + ":" +
              std::to_string(g_hooks.created.load()) + "/" + std::to_string(g_hooks.destroying.load()));
}
const bool k_kits = [] {
    gui_host_register_kit_context({"a", [] { kit_event("a", "create"); }, [] { kit_event("a", "destroy"); }});
    gui_host_register_kit_context({"b", [] { kit_event("b", "create"); }, [] { kit_event("b", "destroy"); }});
    gui_host_register_kit_context({"a", [] { kit_event("a", "again"); }, [] { kit_event("a", "again"); }});
    gui_host_register_kit_context({"incomplete", [] { kit_event("incomplete", "create"); }, nullptr});
    return true;
}();

class lifecycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless"); }
    void TearDown() override { qmdev_gui_terminate(); }

    qmdev_gui_host& host = qmdev_gui_host::instance();

    void init(std::vector<std::string> args) {
        args_ = std::move(args);
        args_.insert(args_.begin(), "Mivor");
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        qmdev_gui_set_init_info(static_cast<int>(argv_.size()), argv_.data(), nullptr);
    }

    bool closed() {
        int c = 0;
        qmdev_gui_is_closed(&c);
        return c == 1;
    }

    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

TEST_F(lifecycle, launch_titles_adoption_and_close) {
    EXPECT_EQ(qmdev_gui_app_run("", nullptr), 0);
    EXPECT_TRUE(host.state().ready.load());
    int closed_flag = 1;
    qmdev_gui_is_closed(&closed_flag);
    EXPECT_EQ(closed_flag, 0);

    int tag = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qmdev_gui_app_run("multi", &tag), 0);
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 3; }));
    auto m0 = made("multi"), m1 = made("multi_1"), m2 = made("multi_2");
    ASSERT_TRUE(m0 && m1 && m2);
    EXPECT_EQ(m1->user_data, &tag);
    ASSERT_TRUE(wait_for([&] { return m2->draws.load() > 0 && m2->ticks.load() > 0; }));
    EXPECT_EQ(m2->last_flags.load(), 0);  // beside the launcher root window
    // The start-up size reached the modules, whenever they were launched.
    EXPECT_EQ(size_of(*m0), std::make_pair(1280u, 800u));
    EXPECT_GT(g_hooks.root.load(), 0);

    // Closing from its own draw and through apps_stop in the same frame: closed once.
    std::atomic<bool> asked{false};
    m1->set_on_draw([&](probe& self) {
        if (!asked.exchange(true)) host.request_module_close(&self);
    });
    ASSERT_TRUE(wait_for([&] { return m1->closed.load(); }));
    const int draws_at_close = m1->draws.load();
    EXPECT_EQ(count_of("multi_1:close"), 1u);
    EXPECT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi_3") != nullptr && qmdev_gui_app_run_cnt() == 3; }));

    EXPECT_EQ(qmdev_gui_apps_stop(), 0);
    EXPECT_EQ(qmdev_gui_apps_stop(), 0);  // every module queued twice
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 0; }));
    EXPECT_EQ(m1->draws.load(), draws_at_close);
    for (const char* t : {"multi", "multi_1", "multi_2", "multi_3"})
        EXPECT_EQ(count_of(std::string(t) + ":close"), 1u) << t;
    for (const auto& e : log_copy()) {
        EXPECT_EQ(e.find("drawn-after-close"), std::string::npos) << e;
        EXPECT_EQ(e.find("closed-twice"), std::string::npos) << e;
    }
    // on_start came before anything else the module saw.
    const auto l = log_copy();
    auto first_of = [&](const std::string& t) {
        for (const auto& e : l)
            if (e.rfind(t + ":", 0) == 0) return e;
        return std::string();
    };
    EXPECT_EQ(first_of("multi_2"), "multi_2:start");

    EXPECT_EQ(qmdev_gui_request_terminate(), 0);
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    EXPECT_EQ(g_hooks.created.load(), 1);
    EXPECT_EQ(g_hooks.splash.load(), 1);
    EXPECT_EQ(g_hooks.fonts.load(), 1);
    ASSERT_TRUE(wait_for([] { return g_hooks.destroying.load() == 1; }));
    // The fonts begin before the window, and are in place, behind the splash at its own size,
    // before the first root-window frame.
    EXPECT_EQ(g_hooks.start_order(), "prepare, theme, splash, fonts at 640, root");
}

TEST_F(lifecycle, single_instance_refusal_and_failed_factory) {
    ASSERT_EQ(qmdev_gui_app_run("single", nullptr), 0);
    EXPECT_EQ(qmdev_gui_app_run("single", nullptr), 0);  // pending: refused
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 1; }));
    EXPECT_EQ(qmdev_gui_app_run("single", nullptr), 0);  // running: refused
    EXPECT_EQ(qmdev_gui_app_run("unknown-app", nullptr), 0);
    EXPECT_EQ(qmdev_gui_app_run(nullptr, nullptr), 0);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(qmdev_gui_app_run_cnt(), 1);
    EXPECT_EQ(count_of("single:start"), 1u);

    qmdev_gui_apps_stop();
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 0; }));
    ASSERT_TRUE(wait_for([] { return count_of("single:destroyed") == 1; }));
    ASSERT_EQ(qmdev_gui_app_run("single", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return count_of("single:start") == 2; }));  // bare title again

    EXPECT_EQ(qmdev_gui_app_run("broken", nullptr), -2);
    EXPECT_EQ(qmdev_gui_app_run("broken", nullptr), -2);
    std::shared_lock lk(host.state().state_lock);
    EXPECT_EQ(host.state().instance_counters["broken"], 2);
}

TEST_F(lifecycle, language_and_size_changes_reach_modules_before_draw) {
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") && made("multi")->draws.load() > 0; }));
    auto m = made("multi");
    const int fonts_before = g_hooks.fonts.load();
    std::atomic<int> lang_seen_in_draw{-1};
    std::atomic<int> fonts_when_first_seen{-1};
    // The language popup runs on the GUI thread, inside a frame.
    std::atomic<bool> done{false};
    m->set_on_draw([&](probe& self) {
        lang_seen_in_draw = static_cast<int>(self.language);
        if (self.language == qm_gui_lang_de && fonts_when_first_seen.load() < 0)
            fonts_when_first_seen = g_hooks.fonts.load();
        if (!done.exchange(true)) host.set_module_language(qm_gui_lang_de);
    });
    ASSERT_TRUE(wait_for([&] { return lang_seen_in_draw.load() == qm_gui_lang_de; }));
    EXPECT_EQ(count_of("multi:language 2"), 1u);
    // Not a frame with the new language before its fonts: the switching frame keeps the old.
    EXPECT_EQ(fonts_when_first_seen.load(), fonts_before + 1);
    EXPECT_EQ(g_hooks.fonts.load(), fonts_before + 1);
    EXPECT_EQ(host.state().language.load(), qm_gui_lang_de);
    EXPECT_EQ(size_of(*m), std::make_pair(1280u, 800u));
}

TEST_F(lifecycle, direct_launch_from_the_command_line) {
    init({"--qmdev-gui-fps=60", "MULTI"});
    EXPECT_EQ(qmdev_gui_app_run("", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") && made("multi")->draws.load() > 0; }));
    EXPECT_EQ(made("multi")->last_flags.load(), 3);
    EXPECT_EQ(qmdev_gui_app_run("", nullptr), 0);  // launched once only
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_of("multi_1:start"), 0u);
    EXPECT_EQ(g_hooks.root.load(), 0);  // no root window in direct-launch mode

    // Closing the last module ends the GUI by itself.
    qmdev_gui_apps_stop();
    ASSERT_TRUE(wait_for([&] { return closed(); }));
}

TEST_F(lifecycle, automation_frame_limit_counts_skipped_iterations) {
    init({"--qmdev-gui-fps=60", "--qmdev-gui-agent-exit-after-frames=12",
          "--qmdev-gui-agent-screenshot-frame=2"});
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    // Minimise after the third rendered frame: the rest of the run renders nothing.
    ASSERT_TRUE(wait_for([] { return made("multi") != nullptr; }));
    std::atomic<int> rendered_when_minimised{-1};
    made("multi")->set_on_draw([&](probe& self) {
        if (self.draws.load() == 3) {
            rendered_when_minimised = host.state().rendered_frame_count.load() + 1;
            host.window()->minimize();
        }
    });
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    EXPECT_EQ(host.state().loop_frame_count.load(), 12);
    EXPECT_EQ(host.state().rendered_frame_count.load(), rendered_when_minimised.load());
    EXPECT_GE(rendered_when_minimised.load(), 3);
    EXPECT_FALSE(host.state().screenshot_done.load());  // headless has no pixels
    EXPECT_EQ(g_hooks.splash.load(), 0);                // automation skips the splash
    // With nothing on screen the window has its working size before the fonts are loaded.
    EXPECT_EQ(g_hooks.start_order(), "prepare, theme, fonts at 1280, root");
    EXPECT_EQ(count_of("multi:close"), 1u);
}

// With nothing happening the loop renders about once a second; a request from another thread
// renders at once, a module that asks from its draw keeps the target rate, and the option
// turns idling off.
TEST_F(lifecycle, idle_loop_renders_on_request_and_keeps_the_rate_while_asked) {
    auto frames = [this] { return host.state().rendered_frame_count.load(); };
    init({"--qmdev-gui-fps=30"});
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") && made("multi")->draws.load() > 0; }));
    auto m = made("multi");
    const int idle_start = frames();
    std::this_thread::sleep_for(2500ms);
    EXPECT_LE(frames() - idle_start, 5) << "idle: about one frame a second";

    // Just after a frame the next idle one is a second away: the request brings it forward.
    const int seen = frames();
    ASSERT_TRUE(wait_for([&] { return frames() > seen; }, 3000ms));
    const int before = frames();
    const auto asked = std::chrono::steady_clock::now();
    host.request_frame();
    ASSERT_TRUE(wait_for([&] { return frames() > before; }, 3000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 600ms);

    m->set_on_draw([this](probe&) { host.request_frame(); });
    const int asking = m->draws.load();
    EXPECT_TRUE(wait_for([&] { return m->draws.load() >= asking + 20; }, 8000ms))
        << "a module asking every frame keeps the rate";
    m->set_on_draw(nullptr);
    qmdev_gui_terminate();

    init({"--qmdev-gui-fps=30", "--qmdev-gui-idle=off"});
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi_1") && made("multi_1")->draws.load() > 0; }));
    const int always = frames();
    EXPECT_TRUE(wait_for([&] { return frames() >= always + 20; }, 8000ms))
        << "idle off: every frame is rendered";
}

TEST_F(lifecycle, restart_after_the_gui_ended_by_itself) {
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0) << run;
        EXPECT_TRUE(host.state().ready.load());
        EXPECT_FALSE(closed());
        host.window()->request_close();  // the user closes the window (a GUI-thread call in
                                         // real use; the headless layer takes it from anywhere)
        ASSERT_TRUE(wait_for([&] { return closed(); })) << run;
    }
    EXPECT_EQ(g_hooks.created.load(), 3);
    EXPECT_EQ(g_hooks.destroying.load(), 3);
    std::vector<std::string> kits;
    for (const auto& e : log_copy())
        if (e.rfind("kit:", 0) == 0) kits.push_back(e);
    const std::vector<std::string> last_run = {"kit:a:create:3/2", "kit:b:create:3/2", "kit:b:destroy:3/3",
                                               "kit:a:destroy:3/3"};
    ASSERT_GE(kits.size(), last_run.size());
    EXPECT_EQ(std::vector<std::string>(kits.end() - 4, kits.end()), last_run);
    EXPECT_EQ(kits.size() % 4, 0u) << "each run creates and destroys both kits once";
}

// Closes queued in a run that ended before the GUI thread served them must not reach a module of
// the next run.
TEST_F(lifecycle, closes_queued_before_the_end_do_not_reach_the_next_run) {
    ASSERT_EQ(qmdev_gui_app_run("recycled", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 1; }));
    const std::string title = g_recycled->title;
    // The module asks to be closed from its draw in the frame that ends the GUI, so the close
    // is still queued when the run is over.
    std::atomic<bool> once{true};
    g_recycled->set_on_draw([&](probe& p) {
        if (!once.exchange(false)) return;
        host.request_module_close(&p);
        host.state().terminate_requested.exchange(true);
    });
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    qmdev_gui_terminate();
    ASSERT_TRUE(closed());
    EXPECT_EQ(count_of(title + ":close"), 1u);  // by the shut-down

    // As with real fonts, the launch is queued before the first frame of the new run.
    g_hooks.fonts_wait = [](qmdev_gui_host& h) {
        wait_for([&] {
            std::shared_lock ml(h.state().modules_lock);
            return !h.state().pending_modules.empty();
        });
    };
    ASSERT_EQ(qmdev_gui_app_run("recycled", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 1; }));
    g_hooks.fonts_wait = nullptr;
    const int seen = g_recycled->draws.load();
    ASSERT_TRUE(wait_for([&] { return g_recycled->draws.load() > seen + 3; }));
    EXPECT_EQ(count_of(title + ":close"), 1u);
    EXPECT_EQ(qmdev_gui_app_run_cnt(), 1);
    qmdev_gui_terminate();
    g_recycled.reset();
}

TEST_F(lifecycle, terminate_waits_for_both_threads_and_drops_pending_modules) {
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qmdev_gui_terminate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_TRUE(closed());
    EXPECT_EQ(qmdev_gui_app_run_cnt(), 0);
    EXPECT_EQ(count_of("multi:close"), 1u);
    EXPECT_EQ(count_of("multi:destroyed"), 1u);
    EXPECT_EQ(qmdev_gui_request_terminate(), 0);  // ended: no effect, still closed
    EXPECT_TRUE(closed());
}

TEST_F(lifecycle, window_that_cannot_be_created_ends_the_gui_before_ready) {
    const std::string layout = "[Window][multi]\nPos=10,20\nSize=300,200\n";
    { std::ofstream("imgui.ini", std::ios::trunc) << layout; }
    const int prepared = g_hooks.prepared.load(), failed = g_hooks.start_failed.load();
    qm_os::set_environment("SDL_VIDEODRIVER", "qm-no-such-driver");
    host.set_window_factory([] { return qm_window::make_window_layer("sdl"); });
    EXPECT_EQ(qmdev_gui_app_run("multi", nullptr), -3);
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    EXPECT_FALSE(host.state().ready.load());
    EXPECT_EQ(made("multi"), nullptr);
    EXPECT_EQ(g_hooks.created.load(), 0);
    // The font work begun before the window is ended; the layout file is left as it was.
    EXPECT_EQ(g_hooks.prepared.load(), prepared + 1);
    EXPECT_EQ(g_hooks.start_failed.load(), failed + 1);
    {
        std::ifstream f("imgui.ini");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), layout);
    }

    // Back on a layer that works, the next run starts normally.
    host.set_window_factory(nullptr);
    EXPECT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return qmdev_gui_app_run_cnt() == 1; }));
    EXPECT_EQ(g_hooks.start_failed.load(), failed + 1);
    std::filesystem::remove("imgui.ini");
}

class automation : public lifecycle {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm_host_XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        rec = std::make_shared<probe_layer_record>();
        host.set_window_factory([r = rec, h = &host] {
            return std::make_unique<probe_layer>(r, [h] { return h->state().rendered_frame_count.load(); });
        });
    }
    void TearDown() override {
        lifecycle::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::vector<int> read_backs() {
        std::lock_guard lk(rec->mutex);
        return rec->read_back_frames;
    }
    std::filesystem::path dir;
    std::shared_ptr<probe_layer_record> rec;
};

TEST_F(automation, early_capture_final_capture_and_retry) {
    const std::string shot = (dir / "shot.bmp").string();
    {
        std::lock_guard lk(rec->mutex);
        rec->failing_calls = {2, 3};  // the chosen frame's capture fails twice
    }
    init({"--qmdev-gui-fps=60", "--qmdev-gui-agent-screenshot=" + shot,
          "--qmdev-gui-agent-screenshot-frame=5", "--qmdev-gui-agent-exit-after-frames=12",
          "--qmdev-gui-agent-window-size=640x480"});
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    // Frames rendered before each read-back: the early one, then the fifth frame and the two
    // retries, then nothing more.
    EXPECT_EQ(read_backs(), (std::vector<int>{0, 4, 5, 6}));
    EXPECT_TRUE(host.state().screenshot_done.load());
    EXPECT_EQ(host.state().rendered_frame_count.load(), 12);
    EXPECT_EQ(rec->presents.load(), 12);
    EXPECT_EQ(rec->sync_interval.load(), 1);
    {
        std::lock_guard lk(rec->mutex);
        EXPECT_EQ(rec->title, "da_radi");
    }

    std::ifstream f(shot, std::ios::binary);
    const std::vector<unsigned char> d{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(d.size(), 54u + 1920u * 480u);
    EXPECT_EQ(d[18] | d[19] << 8, 640);
    EXPECT_EQ(d[22] | d[23] << 8, 480);
    // First stored row is the picture's bottom row (red = 479 & 0xff); blue, green, red order.
    EXPECT_EQ(d[54], 0x80);
    EXPECT_EQ(d[55], 0x40);
    EXPECT_EQ(d[56], 479 & 0xff);
    EXPECT_EQ(d[54 + 1920 * 479 + 2], 0);  // last stored row: the top one
}

TEST_F(automation, screenshot_at_the_first_frame_is_taken_once) {
    init({"--qmdev-gui-fps=60", "--qmdev-gui-agent-screenshot=" + (dir / "one.bmp").string(),
          "--qmdev-gui-agent-screenshot-frame=1", "--qmdev-gui-agent-exit-after-frames=6"});
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    EXPECT_EQ(read_backs(), (std::vector<int>{0}));
    EXPECT_TRUE(std::filesystem::exists(dir / "one.bmp"));
}

TEST_F(automation, direct_launch_window_title_names_the_app) {
    init({"--qmdev-gui-fps=60", "Multi"});
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    std::lock_guard lk(rec->mutex);
    EXPECT_EQ(rec->title, "da_radi/multi");
}

TEST_F(lifecycle, terminate_called_from_the_gui_thread_returns_and_ends_the_gui) {
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") != nullptr; }));
    std::atomic<int> calls{0};
    made("multi")->set_on_draw([&](probe&) {
        if (calls++ == 0) qmdev_gui_terminate();
    });
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(count_of("multi:close"), 1u);
}

TEST_F(lifecycle, maximising_drops_the_rounded_region_and_restoring_brings_it_back) {
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") != nullptr; }));
    std::atomic<int> step{0};
    std::atomic<bool> rounded_max{true}, rounded_restored{false};
    made("multi")->set_on_draw([&](probe&) {
        auto* w = qmdev_gui_host::instance().window();
        qmdev_gui_host::instance().request_frame();  // a sequence over frames
        switch (step.load()) {
        case 0: w->maximize(); break;
        case 5:
            rounded_max = w->rounded_corners();
            w->restore();
            break;
        case 10: rounded_restored = w->rounded_corners(); break;
        default: break;
        }
        step++;
    });
    ASSERT_TRUE(wait_for([&] { return step.load() > 10; }));
    EXPECT_FALSE(rounded_max.load());
    EXPECT_TRUE(rounded_restored.load());
}

// The layout file in the working directory: an empty one is harmless, a written one is used.
// The chosen language is kept in the layout file: a restart begins in it, a fresh start (no
// file, or a value no build knows) in the default.
TEST_F(lifecycle, chosen_language_is_kept_in_the_layout_file) {
    std::filesystem::remove("imgui.ini");
    host.state().language = qm_gui_lang_zh_cn;
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    EXPECT_EQ(host.state().language.load(), qm_gui_lang_zh_cn) << "fresh start";
    const int frames = host.state().rendered_frame_count.load();
    host.set_module_language(qm_gui_lang_fr);
    ASSERT_TRUE(wait_for([&] { return host.state().rendered_frame_count.load() > frames + 2; }));
    qmdev_gui_terminate();
    ASSERT_TRUE(closed());
    // Read and closed at once: an open file cannot be removed on Windows.
    const std::string saved = [] {
        std::ifstream f("imgui.ini");
        return std::string{std::istreambuf_iterator<char>(f), {}};
    }();
    EXPECT_NE(saved.find("[QmdevGui][Language]\nValue=4\n"), std::string::npos) << saved;

    host.state().language = qm_gui_lang_zh_cn;  // as a new process starts
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    EXPECT_EQ(host.state().language.load(), qm_gui_lang_fr) << "restart";
    qmdev_gui_terminate();

    for (const char* bad : {"Value=9", "Value=-1", "Value=x"}) {
        { std::ofstream("imgui.ini", std::ios::trunc) << "[QmdevGui][Language]\n" << bad << "\n"; }
        host.state().language = qm_gui_lang_zh_cn;
        ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
        EXPECT_EQ(host.state().language.load(), qm_gui_lang_zh_cn) << bad;
        qmdev_gui_terminate();
    }
    std::filesystem::remove("imgui.ini");
}

TEST_F(lifecycle, layout_file_empty_or_written) {
    { std::ofstream("imgui.ini", std::ios::trunc); }
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    qmdev_gui_request_terminate();
    ASSERT_TRUE(wait_for([&] { return closed(); }));
    // Closed means the layout file is saved already: writing the file now is safe.
    {
        std::ifstream f("imgui.ini");
        const std::string saved{std::istreambuf_iterator<char>(f), {}};
        EXPECT_NE(saved.find("[QmdevGui][Language]"), std::string::npos) << saved;
    }

    { std::ofstream("imgui.ini", std::ios::trunc) << "[Window][multi]\nPos=123,45\nSize=300,200\n"; }
    ASSERT_EQ(qmdev_gui_app_run("multi", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return made("multi") != nullptr; }));
    std::atomic<float> x{0}, y{0};
    made("multi")->set_on_draw([&](probe&) {
        if (ImGuiWindow* w = ImGui::FindWindowByName("multi")) {
            x = w->Pos.x;
            y = w->Pos.y;
        }
    });
    ASSERT_TRUE(wait_for([&] { return x.load() != 0; }));
    EXPECT_EQ(x.load(), 123.0f);
    EXPECT_EQ(y.load(), 45.0f);
}

}  // namespace
