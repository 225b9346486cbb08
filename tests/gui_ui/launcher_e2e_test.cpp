// The launcher root window end to end: the real host and window under Xvfb, driven with
// simulated mouse input through the UI test driver (and xdotool/xprop where the window
// manager is involved).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "qm_gui/text.h"
#include "qm_test/screenshots.h"
#include "qm_test/wait.h"
#include "qm_ui_driver/ui_driver.h"
#include "qm_os/process.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;

using qm_test::wait_until;

std::string run_command(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Our window's X id. Other tests may have windows of the same name on this display: take ours
// by process. A search can die on a window that goes away meanwhile; try again.
std::string our_window() {
    std::string wid;
    wait_until([&] {
        wid = run_command("xdotool search --all --pid " + std::to_string(qm_os::process_id()) +
                          " --name '^da_radi$' 2>/dev/null | head -n1");
        while (!wid.empty() && (wid.back() == '\n' || wid.back() == ' ')) wid.pop_back();
        return !wid.empty();
    });
    return wid;
}

bool window_position(const std::string& wid, int* x, int* y) {
    const std::string g = run_command("xdotool getwindowgeometry --shell " + wid + " 2>/dev/null");
    return std::sscanf(g.c_str() + std::max<size_t>(0, g.find("X=")), "X=%d\nY=%d", x, y) == 2;
}

class launcher_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/with-display)";
        qm_os::set_environment("QMDEV_GUI_PLATFORM", "sdl");
        // As a fresh install: no layout file, so no language kept from an earlier run.
        std::filesystem::remove("imgui.ini");
    }
    void TearDown() override {
        if (started_) stop();
    }

    // Starts the GUI in launcher mode with extra command-line options.
    void start(std::vector<std::string> extra = {}) {
        args_ = {"gui_ui_launcher_tests"};
        for (auto& a : extra) args_.push_back(std::move(a));
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        host().set_init_info(static_cast<int>(args_.size()), argv_.data(), nullptr);
        ASSERT_EQ(host().app_run("", nullptr), 0);
        started_ = true;
    }
    bool closed() {
        int c = 0;
        host().is_closed(&c);
        return c == 1;
    }
    void stop() {
        host().request_terminate();
        host().terminate();
        started_ = false;
    }
    static qmdev_gui_host& host() { return qmdev_gui_host::instance(); }

    // Rows of the open language popup that show a check.
    int checked_rows(qm_ui_driver::ui_driver& d, std::string* which) {
        int n = 0;
        for (int i = 0; i < qm_gui_language_count; ++i) {
            const char* name = qm_gui_language_name(static_cast<qm_gui_language>(i));
            auto it = d.find(name, 3s);
            if (!it) {
                ADD_FAILURE() << "no row " << name;
                continue;
            }
            if (it->checked()) {
                ++n;
                *which = name;
            }
        }
        return n;
    }

    std::vector<std::string> args_;
    std::vector<char*> argv_;
    bool started_ = false;
};

TEST_F(launcher_test, rt_sim_tile_launches_once_and_its_close_press_ends_it_a_frame_later) {
    qm_ui_driver::ui_driver d;
    start();
    auto tile = d.find("rt-sim");
    ASSERT_TRUE(tile.has_value());
    EXPECT_FALSE(tile->disabled());

    ASSERT_TRUE(d.click("rt-sim"));
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 1; }));
    ASSERT_TRUE(d.find("##mivor_close").has_value()) << "the app's window with its title strip";
    ASSERT_TRUE(wait_until([&] { return d.is_disabled("rt-sim", 1s).value_or(false); }))
        << "a running single-instance app's tile is greyed and takes no clicks";

    // Clicking the grey tile again creates nothing.
    ASSERT_TRUE(d.click("rt-sim"));
    d.wait_frames(3);
    EXPECT_EQ(host().app_run_cnt(), 1);
    {
        gui_host_state& st = host().state();
        std::shared_lock sl(st.state_lock);
        EXPECT_EQ(st.instance_counters["rt-sim"], 1) << "no second launch was attempted";
    }

    // The press alone closes it: the window is gone in the frame after the press.
    ASSERT_TRUE(d.move_to("##mivor_close"));
    ASSERT_TRUE(d.mouse_down());
    const std::uint64_t press_frame = d.frame_count();
    std::uint64_t gone_frame = 0;
    ASSERT_TRUE(wait_until([&] {
        const auto items = d.items();
        if (items.empty()) return false;
        for (const auto& it : items)
            if (it.label == "##mivor_close") return false;
        gone_frame = items.front().frame;
        return true;
    }));
    EXPECT_LE(gone_frame, press_frame + 1);
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 0; }));
    ASSERT_TRUE(d.mouse_up());
    ASSERT_TRUE(wait_until([&] { return !d.is_disabled("rt-sim", 1s).value_or(true); }));

    // Launching again makes a fresh instance under the bare name.
    ASSERT_TRUE(d.click("rt-sim"));
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 1; }));
    const auto running = host().running_modules();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0]->title, "rt-sim");
}

// The workbench inside the launcher follows the OS window when it is maximised and restored,
// and its close button never lies over the launcher's.
TEST_F(launcher_test, workbench_window_follows_the_client_area_below_the_launcher_buttons) {
    qm_ui_driver::ui_driver d;
    start();
    ASSERT_TRUE(d.click("qm_gui_logger"));
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 1; }));
    gui_host_state& st = host().state();
    const auto fits = [&](const char* step) {
        d.wait_frames(4);
        const auto app_close = d.find("##mivor_close", 3s);
        const auto sys_close = d.find("##sys_close", 3s);
        if (!app_close || !sys_close) {
            ADD_FAILURE() << step << ": close buttons not found";
            return;
        }
        EXPECT_NEAR(app_close->max.x, static_cast<float>(st.client_width.load()), 1.0f)
            << step << ": the workbench reaches the right edge";
        EXPECT_GE(app_close->min.y, sys_close->max.y) << step << ": below the launcher's buttons";
    };
    fits("first");
    const uint32_t w0 = st.client_width.load(), h0 = st.client_height.load();
    ASSERT_TRUE(d.click("##sys_maximize"));
    ASSERT_TRUE(wait_until([&] { return st.client_width.load() > w0 && st.client_height.load() > h0; }));
    fits("maximised");
    EXPECT_TRUE(qm_test::screenshot(std::filesystem::current_path() / "workbench_maximised.png"));
    ASSERT_TRUE(d.click("##sys_maximize"));
    ASSERT_TRUE(wait_until([&] { return st.client_width.load() == w0 && st.client_height.load() == h0; }));
    fits("restored");
}

TEST_F(launcher_test, window_buttons_act_on_the_real_window) {
    qm_ui_driver::ui_driver d;
    start();
    ASSERT_TRUE(d.find("##sys_maximize").has_value());
    gui_host_state& st = host().state();
    const uint32_t w0 = st.client_width.load();
    const uint32_t h0 = st.client_height.load();

    ASSERT_TRUE(d.click("##sys_maximize"));
    ASSERT_TRUE(wait_until([&] { return st.client_width.load() > w0 && st.client_height.load() > h0; }))
        << "maximised: " << st.client_width.load() << "x" << st.client_height.load();
    d.wait_frames(3);
    ASSERT_TRUE(d.click("##sys_maximize"));
    ASSERT_TRUE(wait_until([&] { return st.client_width.load() == w0 && st.client_height.load() == h0; }))
        << "restored: " << st.client_width.load() << "x" << st.client_height.load();

    const std::string wid = our_window();
    ASSERT_FALSE(wid.empty());
    auto iconic = [&] {
        return run_command("xprop -id " + wid + " WM_STATE 2>/dev/null").find("Iconic") != std::string::npos;
    };
    EXPECT_FALSE(iconic());
    ASSERT_TRUE(d.move_to("##sys_minimize"));
    ASSERT_TRUE(d.mouse_down());
    // A minimised window renders no frames: hand the mouse back instead of waiting for one.
    d.release_input();
    ASSERT_TRUE(wait_until(iconic)) << "minimised";
    run_command("xdotool windowactivate " + wid + " 2>/dev/null");
    ASSERT_TRUE(wait_until([&] { return !iconic(); }));
    ASSERT_TRUE(d.wait_frames(2)) << "rendering again";

    // Close acts on the press; the GUI ends before any release frame.
    ASSERT_TRUE(d.move_to("##sys_close"));
    ASSERT_TRUE(d.mouse_down());
    d.release_input();
    ASSERT_TRUE(wait_until([&] { return closed(); })) << "close ends the GUI";
    stop();
}

// A real X pointer drag on the header's drag area moves the window (the window manager does
// the move).
TEST_F(launcher_test, header_drag_area_moves_the_window) {
    qm_ui_driver::ui_driver d;
    start();
    auto area = d.find("##window_drag_area");
    ASSERT_TRUE(area.has_value());
    d.release_input();
    const std::string wid = our_window();
    ASSERT_FALSE(wid.empty());
    auto position = [&](int* x, int* y) { return window_position(wid, x, y); };
    run_command("xdotool windowactivate --sync " + wid + " 2>/dev/null");
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(position(&x0, &y0));
    // A point inside the area, clear of the logo (client coordinates to screen).
    const int px = x0 + static_cast<int>(area->min.x + (area->max.x - area->min.x) * 0.6f);
    const int py = y0 + static_cast<int>((area->min.y + area->max.y) * 0.5f);
    run_command("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) +
                " sleep 0.3 mousedown 1 sleep 0.6"
                " mousemove " +
                std::to_string(px + 60) + " " + std::to_string(py + 40) +
                " sleep 0.4"
                " mousemove " +
                std::to_string(px + 120) + " " + std::to_string(py + 80) + " sleep 0.6 mouseup 1");
    int x1 = 0, y1 = 0;
    ASSERT_TRUE(wait_until([&] { return position(&x1, &y1) && (x1 != x0 || y1 != y0); }, 3s))
        << "window stayed at " << x0 << "," << y0;
    EXPECT_NEAR(x1 - x0, 120, 10);
    EXPECT_NEAR(y1 - y0, 80, 10);
}

TEST_F(launcher_test, language_popup_marks_one_row_and_switches_the_language) {
    qm_ui_driver::ui_driver d;
    host().state().language = qm_gui_lang_zh_cn;
    start();
    ASSERT_TRUE(d.click("rt-sim"));
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 1; }));

    ASSERT_TRUE(d.click("Language"));
    std::string which;
    EXPECT_EQ(checked_rows(d, &which), 1);
    EXPECT_EQ(which, qm_gui_language_name(qm_gui_lang_zh_cn));

    const char* german = qm_gui_language_name(qm_gui_lang_de);
    ASSERT_TRUE(d.click(german));
    ASSERT_TRUE(wait_until([] { return host().state().language.load() == qm_gui_lang_de; }));
    ASSERT_TRUE(wait_until([&] { return !d.exists(german); })) << "the popup closes";
    // Every running module follows.
    ASSERT_TRUE(d.wait_frames(2));
    const auto running = host().running_modules();
    ASSERT_EQ(running.size(), 1u);
    {
        std::shared_lock ml(running[0]->lock);
        EXPECT_EQ(running[0]->language, qm_gui_lang_de);
    }

    ASSERT_TRUE(d.click("Language"));
    EXPECT_EQ(checked_rows(d, &which), 1);
    EXPECT_EQ(which, german);
}

// Pictures of the root window in each language, with the language popup open; written to
// QMDEV_UI_SCREENSHOT_DIR (default: "launcher_screens" in the run's own working directory,
// which goes away with the run).
TEST_F(launcher_test, screenshots_in_every_language) {
    const char* env_dir = std::getenv("QMDEV_UI_SCREENSHOT_DIR");
    const std::filesystem::path dir = env_dir && *env_dir ? env_dir : "launcher_screens";
    std::filesystem::create_directories(dir);
    static const char* const codes[] = {"en", "vi", "de", "ru", "fr", "zh_cn", "zh_tw", "ko", "ja"};
    for (int i = 0; i < qm_gui_language_count; ++i) {
        SCOPED_TRACE(codes[i]);
        const auto lang = static_cast<qm_gui_language>(i);
        const std::filesystem::path bmp = dir / (std::string("launcher_") + codes[i] + ".bmp");
        std::filesystem::remove(bmp);
        std::filesystem::remove("imgui.ini");  // else the last run's language is kept
        host().state().language = lang;
        {
            qm_ui_driver::ui_driver d;
            start({"--qmdev-gui-agent-screenshot=" + bmp.string(), "--qmdev-gui-agent-screenshot-frame=40",
                   "--qmdev-gui-agent-exit-after-frames=44", "--qmdev-gui-fps=60"});
            ASSERT_TRUE(d.click("Language"));
            auto row = d.find(qm_gui_language_name(lang));
            ASSERT_TRUE(row.has_value());
            EXPECT_TRUE(row->checked());
            ASSERT_TRUE(wait_until([&] { return closed(); }, 30s));
            stop();
        }
        std::ifstream f(bmp, std::ios::binary);
        ASSERT_TRUE(f.good()) << bmp;
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
        ASSERT_GT(data.size(), 54u);
        auto le32 = [&](size_t o) {
            return data[o] | data[o + 1] << 8 | data[o + 2] << 16 | data[o + 3] << 24;
        };
        EXPECT_EQ(le32(18), 1280);
        EXPECT_EQ(le32(22), 800);
        // Bottom-left corner pixel (first stored row): the background gradient's bottom colour.
        const size_t px = le32(10) + 3 * 4;
        EXPECT_NEAR(data[px + 2], 238, 3);  // BMP stores blue, green, red
        EXPECT_NEAR(data[px + 1], 246, 3);
        EXPECT_NEAR(data[px + 0], 255, 3);
    }
}

}  // namespace

// After a long idle (about one frame a second) real X input is answered at once: a pointer
// move renders a frame, and a click on a tile launches its app well before the next
// once-a-second frame would have come.
TEST_F(launcher_test, idle_window_answers_a_real_pointer_hover_and_click_at_once) {
    std::optional<qm_ui_driver::item_info> tile;
    {
        qm_ui_driver::ui_driver d;
        start();
        tile = d.find("rt-sim");
    }
    ASSERT_TRUE(tile.has_value());
    const std::string wid = our_window();
    ASSERT_FALSE(wid.empty());
    run_command("xdotool windowactivate --sync " + wid + " 2>/dev/null");
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(window_position(wid, &x0, &y0));

    auto frames = [] { return host().state().rendered_frame_count.load(); };
    const int idle_start = frames();
    std::this_thread::sleep_for(3s);
    EXPECT_LE(frames() - idle_start, 6) << "the window idles at about one frame a second";

    using clock = std::chrono::steady_clock;
    const ImVec2 c = tile->center();
    const std::string at =
        std::to_string(x0 + static_cast<int>(c.x)) + " " + std::to_string(y0 + static_cast<int>(c.y));
    const int before_move = frames();
    run_command("xdotool mousemove " + at);
    const auto moved = clock::now();
    ASSERT_TRUE(wait_until([&] { return frames() > before_move; }, 3s));
    EXPECT_LT(clock::now() - moved, 500ms) << "the pointer move rendered a frame";

    std::this_thread::sleep_for(1500ms);  // idle again
    run_command("xdotool click 1");
    const auto clicked = clock::now();
    ASSERT_TRUE(wait_until([] { return host().app_run_cnt() == 1; }, 3s));
    EXPECT_LT(clock::now() - clicked, 500ms) << "the click launched the app";
}
