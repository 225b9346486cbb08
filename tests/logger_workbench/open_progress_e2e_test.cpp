// A slow device in the real window: the device scan and the session open run while the window
// keeps drawing, the open shows the progress window, and its Cancel (clicked through the UI
// test driver, and once with the real X pointer) ends it so that the next Start opens the
// device. Closing the window during an open ends the GUI at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "emu_process.h"
#include "qm_gui/text.h"
#include "qm_gui/text_logger.h"
#include "qm_net/socket.h"
#include "qm_os/process.h"
#include "qm_test/files.h"
#include "qm_test/logger_window.h"
#include "qm_test/wait.h"
#include "ui_workbench.h"
#include "qm_os/environment.h"

using namespace std::chrono_literals;
using namespace qm_logger;
using qm_test::find_containing;
using qm_test::running_logger;
using qm_ui_driver::ui_driver;

namespace {

std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, qm_gui_lang_zh_cn); }

// Clicks at a point of our window's client area with the real X pointer.
bool x_click(const ImVec2& at) {
    std::string wid;
    qm_test::wait_until([&] {
        const auto ids = qm_test::run_lines("xdotool search --all --onlyvisible --pid " +
                                            std::to_string(qm_os::process_id()) + " 2>/dev/null");
        wid = ids.empty() ? "" : ids.front();
        return !wid.empty();
    });
    if (wid.empty()) return false;
    int x = -1, y = -1;
    for (const std::string& line : qm_test::run_lines("xdotool getwindowgeometry --shell " + wid)) {
        if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    if (x < 0 || y < 0) return false;
    qm_test::run_lines("xdotool mousemove " + std::to_string(x + static_cast<int>(at.x)) + " " +
                       std::to_string(y + static_cast<int>(at.y)) + " sleep 0.3 click 1");
    return true;
}

struct slow_device : ::testing::Test {
    void SetUp() override {
        if (!qm_test::headless_layer() && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (scripts/with-display)";
    }

    // The workbench's session state, read on the GUI thread.
    template <class Fn>
    auto on_gui(ui_driver& d, Fn fn) {
        decltype(fn(std::declval<ui_workbench&>())) out{};
        d.run_between_frames([&] {
            if (auto l = running_logger(); l && l->workbench) out = fn(*l->workbench);
        });
        return out;
    }

    // Devices panel: loopback, then the device scan, which lists the logger.
    static void scan_devices(ui_driver& d) {
        ASSERT_TRUE(d.find(tr(qm_gui_txt::devices), 15000ms)) << "the workbench never appeared";
        ASSERT_TRUE(d.click(tr(qm_gui_txt::devices)));
        ASSERT_TRUE(d.click(tr(qm_gui_txt::scan) + "##ScanNetIf"));
        auto lo = find_containing(d, ". lo (127.0.0.1)");
        ASSERT_TRUE(lo) << "loopback not listed";
        ASSERT_TRUE(d.click(lo->label));
        d.wait_frames(2);
        ASSERT_TRUE(d.click(tr(qm_gui_txt::scan) + "##ScanDevices"));
    }

    wb_test::temp_dir dir{"wb_slow"};
};

const std::string k_device = "Slow Logger (0011223344556677)";
const char* const k_emu_name = "Slow Logger";

}  // namespace

TEST_F(slow_device, ScanAndOpenKeepTheWindowDrawingAndCancelEndsTheOpen) {
    wb_test::emu_process emu(dir.path, {"--devices", "1", "--name", k_emu_name, "--identity",
                                        "0011223344556677", "--open-delay-ms", "2500"});
    ASSERT_TRUE(emu.running());
    // A second endpoint that never answers keeps the scan waiting for its whole limit.
    qm_net::socket quiet = qm_net::socket::open_udp();
    qm_net::endpoint q{qm_net::loopback_address, 0};
    ASSERT_TRUE(quiet.bind(q) && quiet.local_endpoint(&q));
    qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint() + ",127.0.0.1:" + std::to_string(q.port));
    qm_test::step_shots shot("slow_device_shots");

    ui_driver d;
    ASSERT_TRUE(qm_test::start_logger_gui());
    scan_devices(d);
    ASSERT_TRUE(find_containing(d, tr(qm_gui_txt::scanning_devices), 2000ms))
        << "the scan shows that it runs";
    d.wait_frames(2);  // the toolbar was drawn before the click
    shot("scanning");
    EXPECT_EQ(d.is_disabled(tr(qm_gui_txt::start)), std::optional<bool>(true));
    const uint64_t scan_frames = d.frame_count();
    ASSERT_TRUE(find_containing(d, k_device, 8000ms));
    EXPECT_GE(d.frame_count() - scan_frames, 10u) << "frames kept coming during the 3 s scan";
    shot("scanned");

    const std::string progress = tr(qm_gui_txt::progress) + "##progress";
    const std::string cancel = progress + "/" + tr(qm_gui_txt::cancel);
    ASSERT_TRUE(d.click(tr(qm_gui_txt::start)));
    ASSERT_TRUE(d.find(cancel, 2000ms)) << "the progress window shows the open";
    EXPECT_EQ(on_gui(d, [](ui_workbench& wb) { return wb.open_progress.text; }),
              tr(qm_gui_txt::opening_device) + "\n" + k_device);
    EXPECT_TRUE(d.wait_frames(5, 1500ms)) << "frames keep coming during the open";
    EXPECT_TRUE(on_gui(d, [](ui_workbench& wb) { return wb.api->open_running(); }));
    EXPECT_EQ(d.is_disabled(tr(qm_gui_txt::start)), std::optional<bool>(true));
    EXPECT_EQ(d.is_disabled(tr(qm_gui_txt::scan) + "##ScanDevices"), std::optional<bool>(true));
    shot("opening");

    ASSERT_TRUE(d.click(cancel));
    EXPECT_TRUE(d.wait_gone(progress, 1000ms));
    EXPECT_TRUE(qm_test::wait_until(
        [&] { return !on_gui(d, [](ui_workbench& wb) { return wb.api->device_call_running(); }); }, 1000ms));
    EXPECT_FALSE(on_gui(d, [](ui_workbench& wb) { return wb.api->opened || wb.message.open_request; }));
    EXPECT_EQ(d.is_disabled(tr(qm_gui_txt::start)), std::optional<bool>(false));
    shot("cancelled");

    if (!qm_test::headless_layer()) {
        // The same with the real pointer on the real window.
        ASSERT_TRUE(d.click(tr(qm_gui_txt::start)));
        auto button = d.find(cancel, 2000ms);
        ASSERT_TRUE(button);
        d.release_input();
        ASSERT_TRUE(x_click(button->center()));
        EXPECT_TRUE(d.wait_gone(progress, 2000ms)) << "the X click cancels";
        EXPECT_TRUE(qm_test::wait_until(
            [&] { return !on_gui(d, [](ui_workbench& wb) { return wb.api->device_call_running(); }); },
            1000ms));
        EXPECT_FALSE(on_gui(d, [](ui_workbench& wb) { return wb.api->opened; }));
    }

    ASSERT_TRUE(d.click(tr(qm_gui_txt::start)));
    // Without the driver asking for frames (an idle window draws only when woken), the window
    // keeps drawing while the open runs.
    const uint64_t open_frames = d.frame_count();
    EXPECT_TRUE(qm_test::wait_until([&] { return d.frame_count() >= open_frames + 10; }, 2000ms));
    const std::string cue_close = tr(qm_gui_txt::cue) + "##/" + tr(qm_gui_txt::close);
    ASSERT_TRUE(d.find(cue_close, 10000ms)) << "the next open ends";
    EXPECT_EQ(on_gui(d, [](ui_workbench& wb) { return wb.message.text; }),
              tr(qm_gui_txt::open_device_succeed));
    EXPECT_TRUE(on_gui(d, [](ui_workbench& wb) { return wb.api->opened; }));
    EXPECT_FALSE(d.exists(progress));
    shot("opened");
    ASSERT_TRUE(d.click(cue_close));

    ASSERT_TRUE(d.click("qm_gui_logger/##mivor_close"));
    d.release_input();
    EXPECT_TRUE(qm_test::wait_gui_closed());
    qmdev_gui_terminate();
}

TEST_F(slow_device, ClosingTheWindowDuringAnOpenEndsTheGuiAtOnce) {
    wb_test::emu_process emu(dir.path, {"--devices", "1", "--name", k_emu_name, "--identity",
                                        "0011223344556677", "--open-delay-ms", "4000"});
    ASSERT_TRUE(emu.running());
    ui_driver d;
    ASSERT_TRUE(qm_test::start_logger_gui());
    scan_devices(d);
    ASSERT_TRUE(find_containing(d, k_device, 8000ms));
    ASSERT_TRUE(d.click(tr(qm_gui_txt::start)));
    ASSERT_TRUE(d.find(tr(qm_gui_txt::progress) + "##progress/" + tr(qm_gui_txt::cancel), 2000ms));
    ASSERT_TRUE(d.click("qm_gui_logger/##mivor_close"));
    d.release_input();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(qm_test::wait_gui_closed(5000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2000ms);
    size_t closes = 0;
    EXPECT_TRUE(qm_test::wait_until(
        [&] {
            closes = 0;
            for (const auto& t : emu.trace()) closes += t.text == "closed";
            return closes == 1;
        },
        12000ms))
        << "the half-open connection ends";
    qmdev_gui_terminate();
}
