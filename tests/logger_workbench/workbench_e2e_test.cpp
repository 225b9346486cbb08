// The user's first road through the real window: the launcher's calls start the GUI with
// "qm_gui_logger" on the command line, and the UI test driver clicks through Devices,
// interface scan, loopback, device scan, the second logger, Start and Stop, with a screenshot
// of the display after every step.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "emu_process.h"
#include "qm_gui/text.h"
#include "qm_gui/text_logger.h"
#include "qm_test/logger_window.h"
#include "qm_test/steps.h"
#include "ui_workbench.h"
#include "qm_os/process.h"

using namespace std::chrono_literals;
using namespace qm_logger;
using qm_ui_driver::ui_driver;

namespace {

const qm_gui_language k_start_language = qm_gui_lang_zh_cn;

std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, k_start_language); }

using qm_test::find_containing;
using qm_test::headless_layer;
using qm_test::running_logger;

}  // namespace

class WorkbenchEndToEnd : public ::testing::Test {
protected:
    // The real window needs a display; the headless window layer runs anywhere.
    void SetUp() override {
        if (!headless_layer() && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (scripts/with-display)";
    }

    // Two loggers, the launcher's start of the GUI, the workbench in its start language.
    void start_the_workbench() {
        dir.emplace("wb_e2e");
        emu.emplace(dir->path, std::vector<std::string>{"--devices", "2", "--name", "Bench Left,Bench Right",
                                                        "--identity", "0011223344556677,8899AABBCCDDEEFF",
                                                        "--can-channels", "2,3", "--lin-channels", "1,2"});
        ASSERT_TRUE(emu->running());
        shot.emplace("e2e_shots");
        driver.emplace();
        ASSERT_TRUE(qm_test::start_logger_gui());
        ASSERT_TRUE(driver->find(tr(qm_gui_txt::devices), 15000ms)) << "the workbench never appeared";
        driver->wait_frames(3);
        logger = running_logger();
        ASSERT_TRUE(logger);
        EXPECT_EQ(logger->title, "qm_gui_logger");
        (*shot)("started");
    }

    void expect_start_enabled_and_stop_disabled() {
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::start)), std::optional<bool>(false));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::stop)), std::optional<bool>(true));
    }

    // Start with nothing discovered: the message, and the session stays closed.
    void start_without_a_device_shows_the_message() {
        expect_start_enabled_and_stop_disabled();
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::start)));
        ASSERT_TRUE(driver->find(popup + "/" + tr(qm_gui_txt::close), 5000ms));
        driver->wait_frames(2);
        EXPECT_EQ(logger->workbench->message.text, tr(qm_gui_txt::scan_device_first));
        (*shot)("start_without_device");
        ASSERT_TRUE(driver->click(popup + "/" + tr(qm_gui_txt::close)));
        driver->wait_frames(2);
        EXPECT_FALSE(logger->workbench->device_opened);
        expect_start_enabled_and_stop_disabled();
    }

    void interface_scan_lists_loopback() {
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::devices)));
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::scan) + "##ScanNetIf"));
        const auto lo = find_containing(*driver, ". lo (127.0.0.1)");
        ASSERT_TRUE(lo) << "loopback not listed";
        driver->move_to(lo->label);  // hover shows the tooltip
        driver->wait_frames(3);
        (*shot)("interfaces_listed");
        ASSERT_TRUE(driver->click(lo->label));
        driver->wait_frames(2);
    }

    void device_scan_lists_both_and_the_second_is_picked() {
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::scan) + "##ScanDevices"));
        const auto left = find_containing(*driver, "Bench Left (0011223344556677)", 8000ms);
        const auto right = find_containing(*driver, "Bench Right (8899AABBCCDDEEFF)", 8000ms);
        ASSERT_TRUE(left);
        ASSERT_TRUE(right);
        right_label = right->label;
        (*shot)("devices_listed");

        ASSERT_TRUE(driver->click(right_label));
        driver->wait_frames(2);
        const auto logger_now = running_logger();
        ASSERT_TRUE(logger_now && logger_now->workbench);
        EXPECT_EQ(logger_now->workbench->api->selected, 1);
        (*shot)("second_selected");
    }

    void start_opens_the_session_and_locks_the_list() {
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::start)));
        ASSERT_TRUE(driver->find(popup + "/" + tr(qm_gui_txt::close), 10000ms)) << "no message popup";
        driver->wait_frames(6);  // let it settle in the centre
        ASSERT_TRUE(logger->workbench);
        EXPECT_EQ(logger->workbench->message.text, tr(qm_gui_txt::open_device_succeed));
        EXPECT_TRUE(logger->workbench->api->opened);
        EXPECT_EQ(logger->workbench->api->selected, 1);
        EXPECT_EQ(logger->workbench->api->can_channels.size(), 3u);
        (*shot)("started_popup");

        ASSERT_TRUE(driver->click(popup + "/" + tr(qm_gui_txt::close)));
        driver->wait_frames(3);
        // Open session: Start disabled (busy icon), Stop enabled, device list and its Scan locked.
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::start)), std::optional<bool>(true));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::stop)), std::optional<bool>(false));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::scan) + "##ScanDevices"), std::optional<bool>(true));
        EXPECT_EQ(driver->is_disabled(right_label), std::optional<bool>(true));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::scan) + "##ScanNetIf"), std::optional<bool>(false));
        (*shot)("session_open");
    }

    void stop_closes_the_session_and_empties_the_lists() {
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::stop)));
        driver->wait_frames(3);
        EXPECT_FALSE(logger->workbench->api->opened);
        EXPECT_FALSE(logger->workbench->device_opened);
        expect_start_enabled_and_stop_disabled();
        // The user starts over with an interface scan.
        EXPECT_FALSE(find_containing(*driver, ". lo (127.0.0.1)", 300ms));
        (*shot)("stopped");
    }

    // Logger and GPS panels without a session: their pages are drawn disabled.
    void panels_without_a_session_are_disabled() {
        ASSERT_TRUE(driver->click(tr(qm_gui_txt::logger)));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::config)), std::optional<bool>(true));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::export_)), std::optional<bool>(true));
        (*shot)("logger_panel_closed");
        ASSERT_TRUE(driver->click("GPS"));
        EXPECT_EQ(driver->is_disabled(tr(qm_gui_txt::trace)), std::optional<bool>(true));
        (*shot)("gps_panel_closed");
    }

    // A language change reaches the navigation at once, its node and its items.
    void a_language_change_reaches_the_navigation() {
        logger->set_pending_language(qm_gui_lang_en);
        ASSERT_TRUE(driver->click("CAN/CAN FD"));
        ASSERT_TRUE(driver->find("Start", 5000ms));
        EXPECT_TRUE(driver->find("Options###options", 2000ms));
        EXPECT_FALSE(driver->exists(tr(qm_gui_txt::options) + "###options"));
        EXPECT_TRUE(driver->find("Config", 2000ms));
        EXPECT_FALSE(driver->exists(tr(qm_gui_txt::config)));
        (*shot)("can_panel_english");
    }

    // A second session, now in English, and the Logger panel's runtime-status poll.
    void a_second_session_polls_the_runtime_status() {
        ASSERT_TRUE(driver->click("Devices"));
        ASSERT_TRUE(driver->click("Scan##ScanNetIf"));
        const auto lo = find_containing(*driver, ". lo (127.0.0.1)");
        ASSERT_TRUE(lo);
        ASSERT_TRUE(driver->click(lo->label));
        ASSERT_TRUE(driver->click("Scan##ScanDevices"));
        ASSERT_TRUE(find_containing(*driver, "Bench Left (0011223344556677)", 8000ms));
        ASSERT_TRUE(driver->click("Start"));
        ASSERT_TRUE(driver->find("Cue##/Close", 10000ms));
        driver->wait_frames(2);
        EXPECT_EQ(logger->workbench->message.text, "Open device succeed.");
        ASSERT_TRUE(driver->click("Cue##/Close"));
        ASSERT_TRUE(driver->click("Logger"));
        EXPECT_EQ(driver->is_disabled("Config"), std::optional<bool>(false));
        const auto count_status_polls = [&] {
            size_t n = 0;
            for (const auto& t : emu->trace()) n += t.text.rfind("logger code=14 ", 0) == 0;
            return n;
        };
        const size_t polls_before = count_status_polls();
        std::this_thread::sleep_for(2500ms);
        const size_t polls = count_status_polls() - polls_before;
        EXPECT_GE(polls, 2u);
        EXPECT_LE(polls, 3u) << "at most one runtime-status request per second";
        (*shot)("logger_panel_open");
    }

    // The header's close button ends the module, which closes the session, and with it the GUI.
    void closing_the_module_closes_the_session() {
        logger.reset();
        ASSERT_TRUE(driver->click("qm_gui_logger/##mivor_close"));
        driver->release_input();
        EXPECT_TRUE(qm_test::wait_gui_closed());
        std::this_thread::sleep_for(100ms);
        size_t hellos = 0, closes = 0;
        for (const auto& t : emu->trace()) {
            hellos += t.text.rfind("hello", 0) == 0;
            closes += t.text == "closed";
        }
        EXPECT_EQ(hellos, 2u);
        EXPECT_EQ(closes, 2u) << "closing the module must close the open session";
        qmdev_gui_terminate();
    }

    const std::string popup = tr(qm_gui_txt::cue) + "##";
    std::optional<wb_test::temp_dir> dir;
    std::optional<wb_test::emu_process> emu;
    std::optional<qm_test::step_shots> shot;
    std::optional<ui_driver> driver;
    std::shared_ptr<qm_gui_logger> logger;
    std::string right_label;  // the second logger's row in the device list
};

TEST_F(WorkbenchEndToEnd, DevicesScanPickStartStop) {
    QM_TEST_STEP(start_the_workbench);
    QM_TEST_STEP(start_without_a_device_shows_the_message);
    QM_TEST_STEP(interface_scan_lists_loopback);
    QM_TEST_STEP(device_scan_lists_both_and_the_second_is_picked);
    QM_TEST_STEP(start_opens_the_session_and_locks_the_list);
    QM_TEST_STEP(stop_closes_the_session_and_empties_the_lists);
    QM_TEST_STEP(panels_without_a_session_are_disabled);
    QM_TEST_STEP(a_language_change_reaches_the_navigation);
    QM_TEST_STEP(a_second_session_polls_the_runtime_status);
    QM_TEST_STEP(closing_the_module_closes_the_session);
}

TEST_F(WorkbenchEndToEnd, MivorLaunchesTheWorkbenchAlone) {
    if (headless_layer()) GTEST_SKIP() << "reads back the real window";
    wb_test::temp_dir dir("wb_mivor");
    const std::filesystem::path bmp = dir.path / "logger.bmp";
    const std::filesystem::path out = dir.path / "stdout.txt";
    qm_os::spawn_options o;
    o.working_dir = dir.path;
    o.stdout_file = out;
    o.env = {{"QMDEV_GUI_AGENT_UI_CHECK", "1"},
             {"QMDEV_GUI_AGENT_SCREENSHOT", bmp.string()},
             {"QMDEV_GUI_AGENT_SCREENSHOT_FRAME", "20"},
             {"QMDEV_GUI_AGENT_EXIT_AFTER_FRAMES", "30"},
             // A sanitizer build of the launcher meets Mesa's uninstrumented threads.
             {"TSAN_OPTIONS", "suppressions=" QM_TSAN_SUPP}};
    const qm_os::exit_status status =
        qm_os::run_process({(wb_test::program_dir() / "Mivor").string(), "qm_gui_logger"}, o);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    std::ifstream listing(out);
    const std::string text((std::istreambuf_iterator<char>(listing)), {});
    EXPECT_NE(text.find(": qm_gui_logger\r\n"), std::string::npos) << text;

    // The window shows the workbench alone: the title strip with the build tag's colours at
    // the top and the white toolbar band under it, across the whole width.
    std::ifstream f(bmp, std::ios::binary);
    ASSERT_TRUE(f) << "no screenshot";
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GT(b.size(), 54u);
    const auto rd32 = [&](size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24; };
    const int w = static_cast<int>(rd32(18));
    const int h = static_cast<int>(rd32(22));
    const size_t off = rd32(10);
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    const auto px = [&](int x, int y) {  // bottom-up rows, BGR
        const size_t o = off + static_cast<size_t>(h - 1 - y) * row + static_cast<size_t>(x) * 3;
        return std::array<int, 3>{b[o + 2], b[o + 1], b[o]};
    };
    ASSERT_GT(w, 200);
    ASSERT_GT(h, 200);
    // Toolbar band: white at both edges, just under the 32-pixel title strip.
    for (int x : {2, w - 3}) EXPECT_EQ(px(x, 36), (std::array<int, 3>{255, 255, 255})) << x;
    // Title strip: the accent blue at its left end.
    const auto t = px(1, 16);
    EXPECT_GT(t[2], t[0]) << "title strip is not blue";
}
