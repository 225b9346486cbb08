// Session open and close of the workbench against the logger emulator: what reaches the
// device, in which order and at what pace, and which callbacks are registered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include "emu_process.h"
#include "logger_module.h"
#include "qm_net/socket.h"
#include "qm_os/local_time.h"
#include "ui_workbench.h"
#include "qm_os/environment.h"

using namespace qm_logger;
using wb_test::emu_process;
using wb_test::temp_dir;
using wb_test::trace_line;

namespace {

struct registration {
    const char* what;
    int (*reg)(ui_logger*, uint64_t);
    int (*unreg)(ui_logger*, uint64_t);
};

// The seven registrations the session makes, as (context, callback) pairs the library knows.
const registration k_registrations[] = {
    {"logger command",
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_logger_v1_cmd_reg_event(h, l, &ui_logger::on_logger_event);
     },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_logger_v1_cmd_unreg_event(h, l, &ui_logger::on_logger_event);
     }},
    {"can",
     [](ui_logger* l, uint64_t h) { return qmdev_api_can_frame_reg_event(h, l, &ui_logger::on_can_event); },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_can_frame_unreg_event(h, l, &ui_logger::on_can_event);
     }},
    {"lin",
     [](ui_logger* l, uint64_t h) { return qmdev_api_lin_register_event(h, l, &ui_logger::on_lin_event); },
     [](ui_logger* l, uint64_t h) { return qmdev_api_lin_unregister_event(h, l, &ui_logger::on_lin_event); }},
    {"qmmsg 17",
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_reg_qmmsg_fdid_hw_receive_callback(h, l, 17, &ui_logger::on_qmmsg_event);
     },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(h, l, 17, &ui_logger::on_qmmsg_event);
     }},
    {"ethernet",
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_eth_register_frame_event(h, l, &ui_logger::on_eth_event);
     },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_eth_unregister_frame_event(h, l, &ui_logger::on_eth_event);
     }},
    {"config command",
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_dev_config_cmd_reg_event(h, l, &ui_logger::on_config_command_cb);
     },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_dev_config_cmd_unreg_event(h, l, &ui_logger::on_config_command_cb);
     }},
    {"config data",
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_dev_config_data_reg_event(h, l, &ui_logger::on_config_data_cb);
     },
     [](ui_logger* l, uint64_t h) {
         return qmdev_api_dev_config_data_unreg_event(h, l, &ui_logger::on_config_data_cb);
     }},
};

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

struct OpenSession : ::testing::Test {
    temp_dir dir{"wb_open"};

    // Picks the loopback interface through the Devices panel and scans for devices.
    static void pick_loopback_and_scan(ui_workbench& wb) {
        ui_netif_list& nl = *wb.devices->netifs;
        nl.scan_interfaces();
        int lo = -1;
        for (size_t i = 0; i < nl.interfaces.size(); ++i) {
            if (nl.interfaces[i].name && std::string(nl.interfaces[i].name) == "lo") lo = static_cast<int>(i);
        }
        ASSERT_GE(lo, 0) << "no loopback interface listed";
        nl.choose_interface(lo);
        ASSERT_EQ(nl.selected_interface, lo);
        ASSERT_NE(wb.api->handle, 0u);
        wb.api->scan();
    }

    static bool wait_for(const std::function<bool()>& pred, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }
};

}  // namespace

TEST_F(OpenSession, ConfiguresChannelsPacedThenClockThenDiskInfoAndRegistersSeven) {
    emu_process emu(dir.path, {"--devices", "1", "--can-channels", "4", "--lin-channels", "2",
                               "--gps-interval-ms", "20"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    pick_loopback_and_scan(wb);
    ASSERT_EQ(wb.api->devices.size(), 1u);
    EXPECT_EQ(wb.api->can_channels.size(), 4u);
    EXPECT_EQ(wb.api->lin_channels.size(), 2u);

    std::time_t before = std::time(nullptr);
    const auto open_start = std::chrono::steady_clock::now();
    ASSERT_EQ(wb.open_session(), 0);
    const auto open_took = std::chrono::steady_clock::now() - open_start;
    EXPECT_TRUE(wb.api->opened);
    EXPECT_EQ(wb.message.text, "Open device succeed.");
    EXPECT_TRUE(wb.message.open_request);
    EXPECT_EQ(wb.message.centre_frames, 4);

    // The disk-information answer comes back through the logger command callback.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lk(wb.logger->logger_lock);
        return wb.logger->disk_info_valid;
    }));
    // And live GPS through the qmmsg one.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lk(wb.api->gps_lock);
        return wb.api->gps_valid;
    }));

    std::vector<trace_line> session;
    for (const trace_line& t : emu.trace()) {
        if (t.conn != 0 && !starts_with(t.text, "hello") && !starts_with(t.text, "closed"))
            session.push_back(t);
    }
    ASSERT_GE(session.size(), 8u);
    const char* expected[] = {"can_config ch=0",
                              "can_config ch=1",
                              "can_config ch=2",
                              "can_config ch=3",
                              "lin_config ch=0",
                              "lin_config ch=1",
                              "common_service service=0x00080010",
                              "logger code=0 "};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(starts_with(session[i].text, expected[i])) << i << ": " << session[i].text;
    }
    // 100 ms after each of the six configurations, the clock only after the last pause. The
    // pauses are the caller's; the emulator's receive times also carry the sends' scheduling,
    // so a gap seen there may come out shorter by what the earlier send was held up.
    EXPECT_GE(open_took, std::chrono::milliseconds(600));
    for (size_t i = 1; i <= 6; ++i) {
        const double gap_ms = (session[i].micros - session[i - 1].micros) / 1000.0;
        EXPECT_GE(gap_ms, 50.0) << i;
        EXPECT_LT(gap_ms, 400.0) << i;
    }
    // The clock carries the local date of the moment of opening.
    const std::tm tm = qm_os::local_time(before).value();
    char date[16];
    std::snprintf(date, sizeof date, "date=0x%06X",
                  static_cast<unsigned>((tm.tm_year + 1900) << 16 | (tm.tm_mon + 1) << 8 | tm.tm_mday));
    EXPECT_NE(session[6].text.find(date), std::string::npos) << session[6].text;
    // One clock setting, one disk-information request.
    size_t clocks = 0, disk_requests = 0;
    for (const trace_line& t : session) {
        clocks += starts_with(t.text, "common_service");
        disk_requests += starts_with(t.text, "logger code=0 ");
    }
    EXPECT_EQ(clocks, 1u);
    EXPECT_EQ(disk_requests, 1u);

    // Every registration is in place: registering the same pair again is refused.
    ui_logger* lg = wb.logger.get();
    const uint64_t h = wb.api->handle;
    EXPECT_TRUE(lg->gps_callback_registered);
    for (const registration& r : k_registrations) EXPECT_EQ(r.reg(lg, h), QMDEV_ERR_EXISTS) << r.what;

    // A second Start while open sends nothing.
    const size_t lines_before = emu.trace().size();
    EXPECT_EQ(wb.open_session(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t new_session_lines = 0;
    const auto all = emu.trace();
    for (size_t i = lines_before; i < all.size(); ++i) new_session_lines += all[i].conn != 0;
    EXPECT_EQ(new_session_lines, 0u);

    wb.close_session();
    EXPECT_FALSE(wb.api->opened);
    EXPECT_TRUE(wb.api->devices.empty());
    EXPECT_TRUE(wb.devices->netifs->interfaces.empty());
    EXPECT_EQ(wb.devices->netifs->selected_interface, -1);
    EXPECT_NE(wb.api->handle, 0u) << "the handle stays for the Devices panel";
    EXPECT_FALSE(lg->gps_callback_registered);
    for (const registration& r : k_registrations) EXPECT_EQ(r.unreg(lg, h), QMDEV_ERR_NOT_FOUND) << r.what;
    {
        std::lock_guard<std::mutex> lk(wb.api->gps_lock);
        EXPECT_FALSE(wb.api->gps_valid);
    }
}

TEST_F(OpenSession, NoCallbackAfterClose) {
    // The device keeps sending live GPS every 5 ms; after close nothing may reach the logger.
    emu_process emu(
        dir.path, {"--devices", "1", "--can-channels", "1", "--lin-channels", "1", "--gps-interval-ms", "5"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    pick_loopback_and_scan(wb);
    ASSERT_EQ(wb.open_session(), 0);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lk(wb.api->gps_lock);
        return wb.api->gps_valid;
    }));
    wb.close_session();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard<std::mutex> lk(wb.api->gps_lock);
    EXPECT_FALSE(wb.api->gps_valid);
    const gps_record zero{};
    EXPECT_EQ(std::memcmp(&wb.api->gps_latest, &zero, sizeof zero), 0);
}

TEST_F(OpenSession, FailuresAreReportedAndLeaveTheWorkbenchUsable) {
    ui_workbench wb(nullptr);
    // Nothing discovered yet.
    EXPECT_EQ(wb.open_session(), -1);
    EXPECT_EQ(wb.message.text, "Please scan the device first.");
    EXPECT_FALSE(wb.api->opened);

    {
        emu_process emu(dir.path, {"--devices", "2"});
        ASSERT_TRUE(emu.running());
        pick_loopback_and_scan(wb);
        ASSERT_EQ(wb.api->devices.size(), 2u);
        // A stale selection counts as nothing discovered.
        wb.api->selected = 5;
        EXPECT_EQ(wb.open_session(), -1);
        EXPECT_EQ(wb.message.text, "Please scan the device first.");
        wb.api->select_device(1);
        // The device vanishes between scan and Start.
    }
    const int r = wb.open_session();
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(starts_with(wb.message.text, "Open device fail. Error code: -")) << wb.message.text;
    EXPECT_FALSE(wb.api->opened);
    EXPECT_FALSE(wb.logger->gps_callback_registered);

    // A device that comes back can be scanned and opened as usual.
    emu_process again(dir.path, {"--devices", "1"});
    ASSERT_TRUE(again.running());
    pick_loopback_and_scan(wb);
    ASSERT_EQ(wb.api->devices.size(), 1u);
    EXPECT_EQ(wb.open_session(), 0);
    EXPECT_EQ(wb.message.text, "Open device succeed.");
    wb.close_session();
}

TEST_F(OpenSession, DevicesPanelInterfaceChoiceAndScan) {
    emu_process emu(dir.path,
                    {"--devices", "2", "--name", "Bench Left,", "--identity",
                     "0011223344556677,A0B1C2D3E4F5A6B7", "--can-channels", "0,3", "--lin-channels", "5,0"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    pick_loopback_and_scan(wb);
    ui_netif_list& nl = *wb.devices->netifs;
    for (size_t i = 0; i < nl.interfaces.size(); ++i) {
        // Consecutive numbers over the listed (connected) interfaces.
        EXPECT_TRUE(starts_with(nl.interfaces[i].display, (std::to_string(i) + ". ").c_str()))
            << nl.interfaces[i].display;
    }
    ASSERT_EQ(wb.api->devices.size(), 2u);
    EXPECT_EQ(device_list_label(wb.api->devices[0]), "Bench Left (0011223344556677)");
    EXPECT_EQ(device_list_label(wb.api->devices[1]).substr(0, 8), "QM Logge");
    EXPECT_NE(device_list_label(wb.api->devices[1]).find("(A0B1C2D3E4F5A6B7)"), std::string::npos);
    // Reported 0 CAN channels: twelve records.
    EXPECT_EQ(wb.api->selected, 0);
    EXPECT_EQ(wb.api->can_channels.size(), 12u);
    EXPECT_EQ(wb.api->lin_channels.size(), 5u);
    wb.api->select_device(1);
    EXPECT_EQ(wb.api->can_channels.size(), 3u);
    EXPECT_EQ(wb.api->lin_channels.size(), 12u);

    // A rescan keeps a still valid selection.
    wb.api->scan();
    EXPECT_EQ(wb.api->selected, 1);

    // Choosing the same interface again recreates the handle and empties the device list.
    const uint64_t old_handle = wb.api->handle;
    nl.choose_interface(nl.selected_interface);
    EXPECT_NE(wb.api->handle, 0u);
    EXPECT_NE(wb.api->handle, old_handle);
    EXPECT_TRUE(wb.api->devices.empty());
    EXPECT_EQ(wb.api->selected, 0);

    // Choosing an interface while a session is open closes it and drops its callbacks, so the
    // next open registers everything again on the new handle.
    wb.api->scan();
    ASSERT_EQ(wb.open_session(), 0);
    ASSERT_TRUE(wb.logger->gps_callback_registered);
    nl.choose_interface(nl.selected_interface);
    EXPECT_FALSE(wb.api->opened);
    EXPECT_FALSE(wb.logger->gps_callback_registered);
    wb.api->scan();
    ASSERT_EQ(wb.open_session(), 0);
    EXPECT_TRUE(wb.logger->gps_callback_registered);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lk(wb.api->gps_lock);
        return wb.api->gps_valid;
    }));
}

TEST_F(OpenSession, ModuleRestartAndCloseEndTheOpenSession) {
    emu_process emu(dir.path, {"--devices", "1", "--can-channels", "1", "--lin-channels", "1"});
    ASSERT_TRUE(emu.running());
    qm_gui_logger module("qm_gui_logger", "qm_gui_logger", nullptr, 1.0f, 1280, 800, qm_gui_lang_en);
    const auto connections_closed = [&] {
        size_t n = 0;
        for (const trace_line& t : emu.trace()) n += t.text == "closed";
        return n;
    };
    for (int round = 1; round <= 2; ++round) {
        module.on_start();  // the second start replaces the first workbench
        ASSERT_TRUE(module.workbench);
        EXPECT_EQ(module.workbench->panel, panel_devices);
        EXPECT_FALSE(module.workbench->device_opened);
        EXPECT_EQ(wait_for([&] { return connections_closed() == size_t(round - 1); }), true);
        pick_loopback_and_scan(*module.workbench);
        ASSERT_EQ(module.workbench->open_session(), 0);
    }
    module.on_close();
    EXPECT_FALSE(module.workbench);
    EXPECT_TRUE(wait_for([&] { return connections_closed() == 2; }));
}

namespace {

// Waits as a workbench's frames would: its services run meanwhile (without drawing).
bool serve_until(ui_workbench& wb, const std::function<bool()>& pred, int ms) {
    return OpenSession::wait_for(
        [&] {
            wb.service();
            return pred();
        },
        ms);
}

size_t count_lines(const emu_process& emu, const char* prefix) {
    size_t n = 0;
    for (const trace_line& t : emu.trace()) n += starts_with(t.text, prefix);
    return n;
}

}  // namespace

// Start returns at once while the device takes its time to answer; the progress window shows
// the open, its Cancel ends it within a fraction of a second with nothing open, registered or
// reported, and the next Start opens the device.
TEST_F(OpenSession, SlowOpenRunsOffTheCallerAndCancelLeavesNothingBehind) {
    emu_process emu(dir.path, {"--devices", "1", "--can-channels", "2", "--lin-channels", "1",
                               "--open-delay-ms", "2000"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    pick_loopback_and_scan(wb);
    ASSERT_EQ(wb.api->devices.size(), 1u);

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(wb.begin_open());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_TRUE(wb.open_progress.open);
    EXPECT_TRUE(starts_with(wb.open_progress.text, "Opening Device ...")) << wb.open_progress.text;
    EXPECT_TRUE(wb.api->device_call_running());
    EXPECT_FALSE(wb.begin_open()) << "one open at a time";
    EXPECT_FALSE(wb.api->begin_scan({})) << "no scan while an open runs";
    EXPECT_FALSE(wb.logger->session_open()) << "the panels see no session yet";
    ASSERT_TRUE(wait_for([&] { return count_lines(emu, "hello") == 1; }));

    wb.open_progress.open = false;  // what the window's Cancel does
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_TRUE(serve_until(
        wb, [&] { return !wb.api->device_call_running(); }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
    EXPECT_FALSE(wb.api->opened);
    EXPECT_FALSE(wb.device_opened);
    EXPECT_FALSE(wb.message.open_request) << wb.message.text;
    for (const registration& r : k_registrations)
        EXPECT_EQ(r.unreg(wb.logger.get(), wb.api->handle), QMDEV_ERR_NOT_FOUND) << r.what;
    EXPECT_TRUE(wait_for([&] { return count_lines(emu, "closed") == 1; }, 5000))
        << "the half-open connection ends";

    ASSERT_TRUE(wb.begin_open());
    ASSERT_TRUE(serve_until(
        wb, [&] { return !wb.api->device_call_running(); }, 8000));
    EXPECT_TRUE(wb.api->opened);
    EXPECT_TRUE(wb.device_opened);
    EXPECT_FALSE(wb.open_progress.open);
    EXPECT_EQ(wb.message.text, "Open device succeed.");
    EXPECT_TRUE(wb.logger->gps_callback_registered);
    EXPECT_TRUE(wait_for([&] { return count_lines(emu, "logger code=0 ") == 1; }))
        << "the first request follows the open";
    wb.close_session();
}

// Cancel during the channel set-up closes the session that was already open; closing the
// module while an open waits for the device ends it at once as well.
TEST_F(OpenSession, CancelDuringSetUpAndModuleCloseDuringOpen) {
    emu_process emu(dir.path, {"--devices", "1", "--can-channels", "12", "--lin-channels", "12"});
    ASSERT_TRUE(emu.running());
    {
        ui_workbench wb(nullptr);
        pick_loopback_and_scan(wb);
        ASSERT_TRUE(wb.begin_open());
        ASSERT_TRUE(wait_for([&] { return count_lines(emu, "can_config") >= 2; }));
        EXPECT_GT(wb.api->open_progress(), 0.0f);
        EXPECT_LT(wb.api->open_progress(), 1.0f);
        wb.open_progress.open = false;
        const auto cancelled = std::chrono::steady_clock::now();
        ASSERT_TRUE(serve_until(
            wb, [&] { return !wb.api->device_call_running(); }, 2000));
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
        EXPECT_FALSE(wb.api->opened);
        EXPECT_TRUE(wait_for([&] { return count_lines(emu, "closed") == 1; }, 8000))
            << count_lines(emu, "closed");
        EXPECT_LT(count_lines(emu, "lin_config"), 12u) << "the set-up stopped";
        EXPECT_EQ(count_lines(emu, "logger code=0 "), 0u);
    }

    temp_dir slow_dir{"wb_open_slow"};
    emu_process slow(slow_dir.path, {"--devices", "1", "--open-delay-ms", "3000"});
    ASSERT_TRUE(slow.running());
    qm_gui_logger module("qm_gui_logger", "qm_gui_logger", nullptr, 1.0f, 1280, 800, qm_gui_lang_en);
    module.on_start();
    pick_loopback_and_scan(*module.workbench);
    ASSERT_TRUE(module.workbench->begin_open());
    ASSERT_TRUE(wait_for([&] { return count_lines(slow, "hello") == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    module.on_close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(wait_for([&] { return count_lines(slow, "closed") == 1; }, 7000));
}

// A scan that waits for a silent endpoint runs off the caller; its devices arrive with the
// next service after it ends, and a close ends it early.
TEST_F(OpenSession, ScanRunsOffTheCaller) {
    emu_process emu(dir.path, {"--devices", "2"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    pick_loopback_and_scan(wb);
    wb.api->adopt_devices({});
    qm_net::socket quiet = qm_net::socket::open_udp();
    qm_net::endpoint q{qm_net::loopback_address, 0};
    ASSERT_TRUE(quiet.bind(q));
    ASSERT_TRUE(quiet.local_endpoint(&q));
    qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint() + ",127.0.0.1:" + std::to_string(q.port));

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(wb.api->begin_scan({}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_TRUE(wb.api->scan_running());
    EXPECT_FALSE(wb.begin_open()) << "Start waits for the scan";
    ASSERT_TRUE(serve_until(
        wb, [&] { return !wb.api->device_call_running(); }, 6000));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
    EXPECT_EQ(wb.api->devices.size(), 2u);

    // Closing (as the module's end does first) while a scan waits ends it at once.
    ASSERT_TRUE(wb.api->begin_scan({}));
    const auto t1 = std::chrono::steady_clock::now();
    wb.close_session();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1000));
    EXPECT_FALSE(wb.api->device_call_running());
    qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint());
}
