/*
 * Checks how the GUI host's options are built from environment variables and command-line
 * arguments, and how single words and sizes are read. The fixture clears the variables around each
 * test, so a case sees just the values it set itself. Most cases go through parse(), which runs
 * parse_gui_options over a made-up argument list and returns the filled struct; the word and size
 * tables call parse_option_bool and parse_option_size directly. Environment variables belong to
 * the whole process, so these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_host/options.h"
#include "qm_os/environment.h"

namespace {

// Variables cleared around each test. A test that sets a further variable must add it here, or its
// value leaks into the tests that follow.
const char* const k_vars[] = {
    "QMDEV_GUI_LOW_REFRESH",
    "QMDEV_GUI_FPS",
    "QMDEV_GUI_MULTI_VIEWPORTS",
    "QMDEV_GUI_VSYNC",
    "QMDEV_GUI_AGENT_UI_CHECK",
    "QMDEV_GUI_AGENT_SCREENSHOT",
    "QMDEV_GUI_AGENT_EXIT_AFTER_FRAMES",
    "QMDEV_GUI_AGENT_SCREENSHOT_FRAME",
    "QMDEV_GUI_AGENT_WINDOW_SIZE",
    "QMDEV_GUI_TEST_ENGINE_RUNTIME",
    "QMDEV_GUI_IDLE",
};

class options_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing beforehand matters as well: a variable exported in the developer's shell would
        // otherwise change the expected defaults.
        for (const char* v : k_vars) qm_os::unset_environment(v);
    }
    void TearDown() override { SetUp(); }

    // Takes the arguments by value because argv needs writable char pointers. They point into
    // these local copies, which live until the parse has returned.
    gui_host_options parse(std::vector<std::string> args) {
        std::vector<char*> argv;
        std::string prog = "Mivor";
        argv.push_back(prog.data());
        for (auto& a : args) argv.push_back(a.data());
        gui_host_options o;
        o.target_fps = -1;  // a parse must start from the defaults
        parse_gui_options(o, static_cast<int>(argv.size()), argv.data());
        return o;
    }
};

TEST_F(options_test, defaults_without_variables_or_options) {
    gui_host_options o;
    // A count of zero with a null array has to be accepted and must give the plain defaults.
    parse_gui_options(o, 0, nullptr);
    EXPECT_EQ(o.target_fps, 15.0);
    EXPECT_EQ(o.present_sync_interval, 1);
    EXPECT_TRUE(o.multi_viewports);
    EXPECT_FALSE(o.agent_mode);
    EXPECT_FALSE(o.test_engine_runtime);
    EXPECT_TRUE(o.idle_mode);
    EXPECT_TRUE(o.agent_screenshot_path.empty());
}

// One row: the variable's value, the arguments in order, and the rate and sync interval they must
// lead to.
struct refresh_case {
    const char* env_low_refresh;  // null: unset
    std::vector<std::string> args;
    double fps;
    int sync;
};

TEST_F(options_test, refresh_presets_rates_and_sync_in_order) {
    // Options apply from left to right and a preset sets both values. Normal refresh then fps=45
    // gives 45 with sync 0, while the reverse order ends at 30. Numbers out of range are clamped
    // (100 to 60, 2.5 to 5, sync 9 to 4, sync -3 to 0), but malformed ones such as "20fps" or "2x"
    // are ignored and leave 15 and 1.
    const refresh_case cases[] = {
        {"off", {}, 30, 0},
        {"OFF", {"--qmdev-gui-low-refresh"}, 15, 1},
        {"RDP", {}, 15, 1},  // case-insensitive true word
        {"maybe", {}, 15, 1},
        {nullptr, {"--qmdev-gui-normal-refresh"}, 30, 0},
        {nullptr, {"--qmdev-gui-low-refresh=no"}, 30, 0},
        {nullptr, {"--qmdev-gui-low-refresh="}, 15, 1},
        {nullptr, {"--qmdev-gui-fps=100"}, 60, 1},
        {nullptr, {"--qmdev-gui-fps=2.5"}, 5, 1},
        {nullptr, {"--qmdev-gui-fps=20"}, 20, 1},
        {nullptr, {"--qmdev-gui-fps=20fps"}, 15, 1},
        {nullptr, {"--qmdev-gui-fps="}, 15, 1},
        {nullptr, {"--QMDEV-GUI-FPS=20"}, 15, 1},  // option names are case-sensitive
        {nullptr, {"--qmdev-gui-vsync=off", "--qmdev-gui-win-present-sync=9"}, 15, 4},
        {nullptr, {"--qmdev-gui-win-present-sync=9", "--qmdev-gui-vsync=off"}, 15, 0},
        {nullptr, {"--qmdev-gui-win-present-sync=-3"}, 15, 0},
        {nullptr, {"--qmdev-gui-win-present-sync=2x"}, 15, 1},
        {nullptr, {"--qmdev-gui-normal-refresh", "--qmdev-gui-fps=45"}, 45, 0},
        {nullptr, {"--qmdev-gui-fps=45", "--qmdev-gui-normal-refresh"}, 30, 0},
    };
    for (const auto& c : cases) {
        // The fixture clears variables once per test, not per row, so a null row has to remove
        // what the row before it set.
        if (c.env_low_refresh) qm_os::set_environment("QMDEV_GUI_LOW_REFRESH", c.env_low_refresh);
        else qm_os::unset_environment("QMDEV_GUI_LOW_REFRESH");
        const gui_host_options o = parse(c.args);
        std::string label = std::string(c.env_low_refresh ? c.env_low_refresh : "-");
        for (const auto& a : c.args) label += " " + a;
        EXPECT_DOUBLE_EQ(o.target_fps, c.fps) << label;
        EXPECT_EQ(o.present_sync_interval, c.sync) << label;
    }
}

TEST_F(options_test, command_line_overrides_environment) {
    // Each value differs from its default, so a variable that was not read shows up as a failure.
    qm_os::set_environment("QMDEV_GUI_FPS", "40");
    qm_os::set_environment("QMDEV_GUI_VSYNC", "no");
    qm_os::set_environment("QMDEV_GUI_MULTI_VIEWPORTS", "0");
    qm_os::set_environment("QMDEV_GUI_TEST_ENGINE_RUNTIME", "yes");
    qm_os::set_environment("QMDEV_GUI_IDLE", "off");
    gui_host_options o = parse({});
    EXPECT_EQ(o.target_fps, 40);
    EXPECT_EQ(o.present_sync_interval, 0);
    EXPECT_FALSE(o.multi_viewports);
    EXPECT_TRUE(o.test_engine_runtime);
    EXPECT_FALSE(o.idle_mode);
    // The variables are still set here, and each option states the opposite or another number, so
    // the results can only come from the command line.
    o = parse({"--qmdev-gui-fps=50", "--qmdev-gui-vsync=on", "--qmdev-gui-multi-viewports=true",
               "--qmdev-gui-test-engine=off", "--qmdev-gui-idle=on"});
    EXPECT_EQ(o.target_fps, 50);
    EXPECT_EQ(o.present_sync_interval, 1);
    EXPECT_TRUE(o.multi_viewports);
    EXPECT_FALSE(o.test_engine_runtime);
    EXPECT_TRUE(o.idle_mode);
    EXPECT_FALSE(parse({"--qmdev-gui-idle=0"}).idle_mode);
    EXPECT_TRUE(parse({"--qmdev-gui-test-engine"}).test_engine_runtime);
}

TEST_F(options_test, automation_completion) {
    // A single automation option switches agent mode on and fills in the rest: path, frames and
    // window size. It also turns multi-viewports off, which are on by default.
    gui_host_options o = parse({"--qmdev-gui-agent-ui-check"});
    EXPECT_TRUE(o.agent_mode);
    EXPECT_EQ(o.agent_screenshot_path, "qmdev_gui_agent_capture.bmp");
    EXPECT_EQ(o.agent_screenshot_frame, 20);
    EXPECT_EQ(o.agent_exit_after_frames, 30);
    EXPECT_EQ(o.agent_window_width, 1280);
    EXPECT_EQ(o.agent_window_height, 800);
    EXPECT_FALSE(o.multi_viewports);

    // The exit count follows a late screenshot frame: 40 gives 45, so that the run does not end at
    // the usual 30 before the capture.
    o = parse({"--qmdev-gui-agent-screenshot-frame=40"});
    EXPECT_TRUE(o.agent_mode);
    EXPECT_EQ(o.agent_exit_after_frames, 45);

    // Explicit counts below 2 mean one frame and are not replaced by the defaults.
    o = parse({"--qmdev-gui-agent-screenshot-frame=0", "--qmdev-gui-agent-exit-after-frames=-5"});
    EXPECT_EQ(o.agent_screenshot_frame, 1);
    EXPECT_EQ(o.agent_exit_after_frames, 1);

    // An empty path still asks for a screenshot and gets the default name, while "12x" is
    // malformed and leaves the exit count at 30.
    o = parse({"--qmdev-gui-agent-screenshot=", "--qmdev-gui-agent-exit-after-frames=12x"});
    EXPECT_TRUE(o.agent_mode);
    EXPECT_EQ(o.agent_screenshot_path, "qmdev_gui_agent_capture.bmp");
    EXPECT_EQ(o.agent_exit_after_frames, 30);

    // A malformed count turns nothing on.
    EXPECT_FALSE(parse({"--qmdev-gui-agent-exit-after-frames=abc"}).agent_mode);
    // 300x200 is well formed but too small, and a refused size does not switch agent mode on
    // either.
    EXPECT_FALSE(parse({"--qmdev-gui-agent-window-size=300x200"}).agent_mode);

    qm_os::set_environment("QMDEV_GUI_AGENT_UI_CHECK", "false");
    EXPECT_FALSE(parse({}).agent_mode);
    // The screenshot variable is enough by itself, even though the UI check variable still says
    // false.
    qm_os::set_environment("QMDEV_GUI_AGENT_SCREENSHOT", "/some/where.bmp");
    o = parse({});
    EXPECT_TRUE(o.agent_mode);
    EXPECT_EQ(o.agent_screenshot_path, "/some/where.bmp");
}

TEST_F(options_test, window_sizes) {
    // The accepted range runs from 320x240 to 16384x16384, with 319 wide or 16385 on either side
    // refused. The whole text has to match, so a trailing space or a second "x" is refused too.
    struct {
        const char* text;
        bool accepted;
        int w, h;
    } cases[] = {
        {"1024X768", true, 1024, 768},  {"800x600", true, 800, 600},
        {"320x240", true, 320, 240},    {"300x200", false, 0, 0},
        {"x600", false, 0, 0},          {"800x", false, 0, 0},
        {"800*600", false, 0, 0},       {"800x600x", false, 0, 0},
        {"319x240", false, 0, 0},       {"", false, 0, 0},
        {"1024x768 ", false, 0, 0},     {"16384x16384", true, 16384, 16384},
        {"16385x600", false, 0, 0},     {"800x16385", false, 0, 0},
        {"100000x100000", false, 0, 0}, {"2147483647x2147483647", false, 0, 0},
    };
    for (const auto& c : cases) {
        // The outputs are compared for accepted rows only; what a refusal leaves in them is not
        // checked here.
        int w = -1, h = -1;
        EXPECT_EQ(parse_option_size(c.text, w, h), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        }
    }
    qm_os::set_environment("QMDEV_GUI_AGENT_WINDOW_SIZE", "1024X768");
    gui_host_options o = parse({});
    EXPECT_TRUE(o.agent_mode);
    EXPECT_EQ(o.agent_window_width, 1024);
    EXPECT_EQ(o.agent_window_height, 768);
    o = parse({"--qmdev-gui-agent-window-size=800x"});
    EXPECT_EQ(o.agent_window_width, 1024);  // refused: the environment's size stays
}

TEST_F(options_test, boolean_words) {
    const char* truths[] = {"1", "true", "ON", "Yes", "rdp"};
    const char* falses[] = {"0", "FALSE", "off", "No"};
    const char* neither[] = {"", "2", "y", "truee", " on"};
    // b starts as the opposite of the expected value, so a parser that reports success without
    // writing fails.
    for (const char* t : truths) {
        bool b = false;
        EXPECT_TRUE(parse_option_bool(t, b) && b) << t;
    }
    for (const char* t : falses) {
        bool b = true;
        EXPECT_TRUE(parse_option_bool(t, b) && !b) << t;
    }
    // An unknown word must return false and leave the target alone, so b has to stay true.
    // Matching is on the whole word: "truee" and " on" are both refused.
    for (const char* t : neither) {
        bool b = true;
        EXPECT_FALSE(parse_option_bool(t, b)) << t;
        EXPECT_TRUE(b);
    }
}

}  // namespace
