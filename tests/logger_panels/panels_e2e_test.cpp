// The channel panels and the GPS view in the real window, driven by the UI test driver against
// the logger emulator: what Apply and the session open send is read back from the emulator's
// trace of received messages, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "channel_panels.h"
#include "emu_process.h"
#include "qm_gui/text.h"
#include "qm_gui/text_logger.h"
#include "qm_test/logger_window.h"
#include "qm_test/steps.h"
#include "ui_workbench.h"

using namespace std::chrono_literals;
using namespace qm_logger;
using qm_ui_driver::ui_driver;

namespace {

// Runs the real logger window against an emulator process and compares the records the panels edit
// with the bytes the emulator says it received. One test calls the fixture's steps in a fixed
// order, and later steps need the window, session and settings that earlier ones leave behind. The
// driver clicks and types, the shared logger_session shows what the panels stored, and
// config_lines extracts the received records from the trace. Connection numbers separate the first
// session from the reopened one. GPS and file-list data arrive while the test runs, so they are
// polled under their locks.
const qm_gui_language en = qm_gui_lang_en;
std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, en); }

// Writes two upper-case digits per byte in memory order, so the bytes 07 E0 become "07E0". The
// result is compared as text with the trace, so the spelling has to match as well.
std::string hex_of(const void* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* b = static_cast<const uint8_t*>(p);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

using qm_test::running_logger;

// "can_config ch=0 ..." / "lin_config ch=1 ..." lines of one connection with their bytes, in
// the order the emulator received them.
struct config_line {
    std::string kind;  // "can_config" or "lin_config"
    int channel = -1;
    std::string bytes;
};
// Keeps the trace order, which lets callers take the last line as the newest and check the order
// of sending. Lines of other connections are skipped, so records from an earlier session cannot be
// mistaken for new ones.
std::vector<config_line> config_lines(const wb_test::emu_process& emu, uint64_t conn) {
    std::vector<config_line> out;
    for (const auto& t : emu.trace()) {
        if (t.conn != conn) continue;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        const bool can = t.text.rfind("can_config ", 0) == 0;
        const bool lin = t.text.rfind("lin_config ", 0) == 0;
        if (!can && !lin) continue;
        config_line l;
        l.kind = can ? "can_config" : "lin_config";
        // The line has to contain "ch=". In "can_config ch=0 ..." it is found at 11, so the number
        // is read from 14.
        l.channel = std::atoi(t.text.c_str() + t.text.find("ch=") + 3);
        // Everything after "bytes=" is taken, so it has to be the last field of the line. Without
        // the field the string stays empty.
        const size_t b = t.text.find("bytes=");
        if (b != std::string::npos) l.bytes = t.text.substr(b + 6);
        out.push_back(std::move(l));
    }
    return out;
}

// Each hello line overwrites the one before, so the newest connection in the trace wins. 0 means
// that no hello has arrived yet.
uint64_t last_hello_conn(const wb_test::emu_process& emu) {
    uint64_t conn = 0;
    for (const auto& t : emu.trace())
        if (t.text.rfind("hello", 0) == 0) conn = t.conn;
    return conn;
}

struct panels_run {
    ui_driver& d;
    qm_test::step_shots shot{"panel_shots", true};

    // Clicks the first item whose full label contains `part`.
    bool click_containing(const std::string& part) {
        // Needed for labels whose visible part changes with the settings, such as the sample
        // points in front of "##SamplingPointButton".
        const auto it = qm_test::find_containing(d, part);
        return it && d.click(it->label);
    }
    // Opens a combo and picks an entry.
    bool pick(const std::string& combo, const std::string& entry) { return qm_test::pick(d, combo, entry); }
    // Closes the message popup when one shows up.
    void close_message() {
        const std::string close = tr(qm_gui_txt::cue) + "##/" + tr(qm_gui_txt::close);
        // Not finding a popup within 1.5 s is no failure, since a step may end without a message.
        if (d.find(close, 1500ms)) {
            d.click(close);
            d.wait_frames(2);
        }
    }
    // Interface scan, loopback, device scan, the first device.
    bool choose_device() {
        // The order matters: the device scan runs on the interface chosen before it, here
        // loopback, because the emulator runs on the same machine. The first click that fails ends
        // the sequence with false.
        if (!d.click(tr(qm_gui_txt::devices)) || !d.click(tr(qm_gui_txt::scan) + "##ScanNetIf")) return false;
        if (!click_containing(". lo (127.0.0.1)")) return false;
        d.wait_frames(2);
        if (!d.click(tr(qm_gui_txt::scan) + "##ScanDevices")) return false;
        // The text has to match the --name and --identity values the emulator is started with in
        // SetUp.
        const auto it = qm_test::find_containing(d, "Panel Bench (0123456789ABCDEF)");
        return it && d.click(it->label) && d.wait_frames(2);
    }
};

class PanelsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the test is skipped before an emulator process is started.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/with-display)";
        // Live GPS every 200 ms; the stored file holds only GPS fixes and its replay stalls
        // after a few of them, so an export stays busy while GPS keeps arriving.
        emu.emplace(dir.path, std::vector<std::string>{"--devices",
                                                       "1",
                                                       "--name",
                                                       "Panel Bench",
                                                       "--identity",
                                                       "0123456789ABCDEF",
                                                       "--can-channels",
                                                       "2",
                                                       "--lin-channels",
                                                       "2",
                                                       "--gps-interval-ms",
                                                       "200",
                                                       "--files",
                                                       "1",
                                                       "--frames",
                                                       "50",
                                                       "--mix",
                                                       "can=0,canfd=0,lin=0,gps=1,eth=0",
                                                       "--stall-after",
                                                       "3"});
        ASSERT_TRUE(emu->running());
    }

    // The config lines the emulator received on the first connection, a moment after Apply.
    std::vector<config_line> first_connection_lines() {
        // The emulator is a separate process, so a line for a message just sent may not be in its
        // trace at once.
        std::this_thread::sleep_for(200ms);
        return config_lines(*emu, first_conn);
    }

    void start_the_workbench() {
        logger = qm_test::start_logger_gui_in_english(driver);
        ASSERT_TRUE(logger);
        // This is the session the window itself uses, so the steps see the edits as the panels
        // store them.
        api = logger->workbench->api;
    }

    // Without a session Apply is there but disabled; Start opens one.
    void apply_waits_for_the_session() {
        ASSERT_TRUE(run.choose_device());
        // The device pick sets up as many channels as the emulator was told to offer, two of each
        // kind.
        ASSERT_EQ(api->can_channels.size(), 2u);
        ASSERT_EQ(api->lin_channels.size(), 2u);
        ASSERT_TRUE(driver.click("CAN/CAN FD"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::channel) + "1##0"));
        // Comparing with a filled optional makes an empty answer fail as well as an enabled
        // button.
        EXPECT_EQ(driver.is_disabled(tr(qm_gui_txt::apply)), std::optional<bool>(true));

        ASSERT_TRUE(driver.click(tr(qm_gui_txt::start)));
        run.close_message();
        ASSERT_TRUE(api->opened);
        // Taken once the session is open, so that the hello of this session is already in the
        // trace. Later steps use the number to pick out their lines.
        first_conn = last_hello_conn(*emu);
        ASSERT_NE(first_conn, 0u);
    }

    // CAN channel 1: ISO CAN FD, 1000 / 4000 kbps.
    void can_controller_and_rates() {
        ASSERT_TRUE(driver.click("CAN/CAN FD"));
        ASSERT_TRUE(driver.find("##FControllerType", 3000ms)) << "channel 1 stays open";
        // Classic CAN is picked first to see the data rate disappear; going back to ISO CAN FD
        // brings back the combo that is needed below.
        ASSERT_TRUE(run.pick("##FControllerType", "CAN"));
        EXPECT_EQ(api->can_channels[0].controller_type, 0);
        EXPECT_FALSE(driver.find("##DataFieldBaudRate", 500ms)) << "no data phase for classic CAN";
        ASSERT_TRUE(run.pick("##FControllerType", "ISO CAN FD"));
        ASSERT_TRUE(run.pick("##ArbitrationFieldBaudRate", "1000 kbps"));
        ASSERT_TRUE(run.pick("##DataFieldBaudRate", "4000 kbps"));
        const can_channel_config& c = api->can_channels[0];
        EXPECT_EQ(c.controller_type, 1);
        EXPECT_EQ(c.arbitration_bitrate, 1000000u);
        EXPECT_EQ(c.data_bitrate, 4000000u);
        // 40 MHz / 1 Mbit/s is 40 quanta: 1 + 31 + 8, with SJW one below seg2. The data phase at 4
        // Mbit/s has 10 quanta: 1 + 7 + 2.
        EXPECT_EQ((std::array<int, 4>{c.arbitration.prescaler, c.arbitration.seg1, c.arbitration.seg2,
                                      c.arbitration.sjw}),
                  (std::array<int, 4>{1, 31, 8, 7}));
        EXPECT_EQ((std::array<int, 4>{c.data.prescaler, c.data.seg1, c.data.seg2, c.data.sjw}),
                  (std::array<int, 4>{1, 7, 2, 1}));
    }

    // Both phases; a prescaler pick keeps the shown rate, the segments follow.
    void sampling_point_dialog() {
        ASSERT_TRUE(run.click_containing("##SamplingPointButton"));
        ASSERT_TRUE(driver.find("SamplingPoint##/" + tr(qm_gui_txt::ok), 3000ms));
        // Both timing editors use this label; the checks below expect the pick to land in the
        // arbitration one. Prescaler 2 halves the 40 quanta to 20, which is 1 + 15 + 4 and still 1
        // Mbit/s.
        ASSERT_TRUE(run.pick("Prescaler##", "2"));
        EXPECT_EQ(api->can_channels[0].arbitration.prescaler, 2);
        EXPECT_EQ(api->can_channels[0].arbitration.seg1, 15);
        EXPECT_EQ(api->can_channels[0].arbitration.seg2, 4);
        EXPECT_EQ(can_bit_timing_bitrate(api->can_channels[0].arbitration), 1000000u);
        driver.wait_frames(3);
        run.shot("can_sampling_point_popup");
        // The popup has to be closed before the next pick goes to the panel behind it.
        ASSERT_TRUE(driver.click("SamplingPoint##/" + tr(qm_gui_txt::ok)));
        // A rate pick divides by the new prescaler.
        ASSERT_TRUE(run.pick("##ArbitrationFieldBaudRate", "500 kbps"));
        // 40 MHz / 2 / 500 kbps is 40 quanta, so 1 + 31 + 8. With the old prescaler 1 there would
        // have been 80, and seg1 would be 63.
        EXPECT_EQ(api->can_channels[0].arbitration.seg1, 31);
        EXPECT_EQ(api->can_channels[0].arbitration.seg2, 8);
    }

    // Enable, the full mask follows the frame type, hex digits only.
    void recording_filter() {
        ASSERT_TRUE(run.click_containing("##CanRecordFilterButton"));
        ASSERT_TRUE(driver.find("##CanRecordFilter/" + tr(qm_gui_txt::ok), 3000ms));
        // The identifier field stays disabled until the filter is switched on, so the enable click
        // has to come before any typing.
        EXPECT_EQ(driver.is_disabled("##CanRecordFilterID"), std::optional<bool>(true));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::enable) + "##CanRecordFilterEnable"));
        EXPECT_EQ(api->can_channels[0].filter_enable, 1);
        EXPECT_EQ(driver.is_disabled("##CanRecordFilterID"), std::optional<bool>(false));
        ASSERT_TRUE(run.pick("##CanRecordFilterFrameType", tr(qm_gui_txt::extended_frame)));
        // The mask starts as the full standard one, so it follows the frame type to 29 bits and
        // back to 11.
        EXPECT_EQ(api->can_channels[0].filter_mask, 0x1FFFFFFFu);
        ASSERT_TRUE(run.pick("##CanRecordFilterFrameType", tr(qm_gui_txt::standard_frame)));
        EXPECT_EQ(api->can_channels[0].filter_mask, 0x7FFu);
        ASSERT_TRUE(driver.click("##CanRecordFilterID"));
        // Ctrl+A selects the old identifier, so the typed text replaces it instead of being added
        // to it.
        ASSERT_TRUE(driver.press_key(ImGuiKey_A, ImGuiKeyModFlags_Ctrl));
        ASSERT_TRUE(driver.type_text("7e0xz!"));
        driver.wait_frames(2);
        // Of the typed "7e0xz!" only 7, e and 0 are hex digits, and the lower-case e is accepted.
        EXPECT_EQ(api->can_channels[0].filter_id, 0x7E0u);
        run.shot("can_filter_popup");
        ASSERT_TRUE(driver.click("##CanRecordFilter/" + tr(qm_gui_txt::ok)));
        ASSERT_TRUE(driver.find("Enable  ID=7E0  MASK=7FF##CanRecordFilterButton", 3000ms));
        driver.wait_frames(4);
        run.shot("can_panel");
    }

    void can_apply_sends_the_record() {
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::apply)));
        driver.wait_frames(3);
        const auto lines = first_connection_lines();
        ASSERT_FALSE(lines.empty());
        // Opening the session has already sent records on this connection, so the one from Apply
        // is the last line, not the only one.
        const config_line& last = lines.back();
        EXPECT_EQ(last.kind, "can_config");
        EXPECT_EQ(last.channel, 0);
        // Two digits per byte: 88 characters are a record of 44 bytes.
        ASSERT_EQ(last.bytes.size(), 88u);
        EXPECT_EQ(last.bytes, hex_of(&api->can_channels[0], sizeof(can_channel_config)))
            << "the device gets exactly the record the panel holds";
    }

    void lin_apply_sends_the_record() {
        ASSERT_TRUE(driver.click("LIN"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::channel) + "1##0"));
        ASSERT_TRUE(run.pick("##LinBaudRate", "9.6"));
        ASSERT_TRUE(run.pick("##LinProtocol", "LIN_PROTOCOL_J2602"));
        ASSERT_TRUE(driver.click("##LinLowLevel"));
        ASSERT_TRUE(driver.click("##LinListenIds"));
        EXPECT_EQ(api->lin_channels[0].bitrate, 9600u);
        // J2602 is protocol 3 in the low four bits; the two boxes add 0x80 and 0x10, which makes
        // 0x93.
        EXPECT_EQ(api->lin_channels[0].options, 0x93);
        run.shot("lin_panel");
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::apply)));
        driver.wait_frames(3);
        const auto lines = first_connection_lines();
        ASSERT_FALSE(lines.empty());
        const config_line& last = lines.back();
        EXPECT_EQ(last.kind, "lin_config");
        EXPECT_EQ(last.channel, 0);
        // 2016 characters are 1008 bytes, so the record arrives whole and not just the fields
        // shown on the page.
        ASSERT_EQ(last.bytes.size(), 2016u);
        EXPECT_EQ(last.bytes, hex_of(&api->lin_channels[0], sizeof(lin_channel_config)));
    }

    void gps_view_shows_the_live_record() {
        ASSERT_TRUE(driver.click("GPS"));
        gps_record live{};
        // Waits up to 5 s, 100 rounds of 50 ms, for a first record, while the emulator sends one
        // every 200 ms.
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> lk(api->gps_lock);
                if (api->gps_valid) {
                    // The record is copied while the lock is held, so the checks below work on one
                    // consistent fix even as new ones arrive.
                    live = api->gps_latest;
                    break;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        // If the loop ran out, the copy is still all zero, and a date of 0 shows that.
        ASSERT_NE(live.utc_date, 0u) << "no live GPS record arrived";
        // The emulator drives north-east from 48° 7' N, 11° 31' E.
        const auto rows = gps_trace_rows(live, en);
        // Only the degrees and the hemisphere are compared, because the position moves on while
        // the test runs.
        EXPECT_NE(rows[3].second.find("(48\xC2\xB0 "), std::string::npos) << rows[3].second;
        EXPECT_NE(rows[3].second.find("\" N)"), std::string::npos) << rows[3].second;
        EXPECT_NE(rows[4].second.find("(11\xC2\xB0 "), std::string::npos) << rows[4].second;
        EXPECT_EQ(rows[8].second, "N (0x4E)");
        EXPECT_EQ(rows[10].second, std::to_string(live.satellites));
        driver.wait_frames(3);
        run.shot("gps_live");
    }

    void gps_pauses_during_an_export() {
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::logger)));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::export_)));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::search_files)));
        ui_logger& lg = *logger->workbench->logger;
        bool listed = false;
        // Polls for up to 10 s. The sleep comes before the lock is taken, so the search can fill
        // the list in the meantime.
        for (int i = 0; i < 200 && !listed; ++i) {
            std::this_thread::sleep_for(50ms);
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            listed = !lg.file_list.empty();
        }
        ASSERT_TRUE(listed) << "the file search found nothing";
        // The selection row sits below the fold of the file controls.
        ASSERT_TRUE(driver.scroll_at("##LoggerDeleteCount", -5));
        ASSERT_TRUE(driver.click("##LoggerSelectAll"));
        driver.wait_frames(3);
        run.shot("logger_file_selected");
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::export_start)));
        bool paused = false;
        // The paused flag is polled too, for up to 5 s, because it changes some time after the
        // export start click.
        for (int i = 0; i < 100 && !paused; ++i) {
            std::this_thread::sleep_for(50ms);
            std::lock_guard<std::mutex> lk(api->gps_lock);
            paused = api->gps_paused;
        }
        ASSERT_TRUE(paused) << "GPS during an export must pause the view";
        ASSERT_TRUE(driver.click("GPS"));
        driver.wait_frames(3);
        run.shot("gps_paused_during_export");
    }

    void gps_is_empty_after_stop() {
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::logger)));
        // The export is stopped before the session, so that Stop does not meet a running export.
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::export_stop)));
        run.close_message();
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::stop)));
        ASSERT_TRUE(driver.click("GPS"));
        driver.wait_frames(3);
        {
            std::lock_guard<std::mutex> lk(api->gps_lock);
            // Both flags have to be cleared: a valid flag left behind would show an old fix, and a
            // paused one would keep the export message on the page.
            EXPECT_FALSE(api->gps_valid);
            EXPECT_FALSE(api->gps_paused);
        }
        run.shot("gps_after_stop");
    }

    // Reopening sends every record, in channel order, as the panels hold them.
    void reopening_sends_every_record() {
        ASSERT_TRUE(run.choose_device());  // the device pick starts over from default records
        ASSERT_TRUE(driver.click("CAN/CAN FD"));
        // Channels use the same label for their mode combo. With all headers closed and channel 2
        // opened again, the pick can reach only that channel.
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::collapse_all)));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::channel) + "2##1"));
        ASSERT_TRUE(run.pick("##ControllerMode", tr(qm_gui_txt::self_ack)));
        EXPECT_EQ(api->can_channels[1].controller_mode, 5);
        ASSERT_TRUE(driver.click("LIN"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::collapse_all)));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::channel) + "2##1"));
        ASSERT_TRUE(run.pick("##LinBaudRate", "20.0"));
        EXPECT_EQ(api->lin_channels[1].bitrate, 20000u);
        // The first LIN channel was set to 9600 earlier; 19200 shows that the device pick restored
        // its default.
        EXPECT_EQ(api->lin_channels[0].bitrate, 19200u);
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::start)));
        run.close_message();
        ASSERT_TRUE(api->opened);
        const uint64_t second_conn = last_hello_conn(*emu);
        // A new connection number proves that Start opened a second session, and it keeps the
        // lines of the first one out of the check.
        ASSERT_NE(second_conn, first_conn);
        std::this_thread::sleep_for(200ms);
        const auto lines = config_lines(*emu, second_conn);
        // Two CAN and two LIN records, all sent by opening the session, since Apply was not
        // clicked on this connection.
        ASSERT_EQ(lines.size(), 4u);
        const std::pair<const char*, int> order[] = {
            {"can_config", 0}, {"can_config", 1}, {"lin_config", 0}, {"lin_config", 1}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(lines[i].kind, order[i].first) << i;
            EXPECT_EQ(lines[i].channel, order[i].second) << i;
        }
        EXPECT_EQ(lines[0].bytes, hex_of(&api->can_channels[0], sizeof(can_channel_config)));
        EXPECT_EQ(lines[1].bytes, hex_of(&api->can_channels[1], sizeof(can_channel_config)));
        EXPECT_EQ(lines[2].bytes, hex_of(&api->lin_channels[0], sizeof(lin_channel_config)));
        EXPECT_EQ(lines[3].bytes, hex_of(&api->lin_channels[1], sizeof(lin_channel_config)));
        // Comparing with the default record shows that the bytes carry the edit; a match with the
        // panel alone would also pass if both held defaults.
        const can_channel_config d1 = default_can_channel_config(1);
        EXPECT_NE(lines[1].bytes, hex_of(&d1, sizeof d1)) << "the edit made before Start was sent";
    }

    void close_the_gui() {
        // The fixture gives up its own logger reference before the GUI is asked to close.
        // qmdev_gui_terminate comes last, after the wait for the window to go away.
        logger.reset();
        qmdev_gui_request_terminate();
        driver.release_input();
        EXPECT_TRUE(qm_test::wait_gui_closed());
        qmdev_gui_terminate();
    }

    // Members are destroyed in reverse order, so the emulator goes before the directory it was
    // started with. The driver has to come before run, which keeps a reference to it.
    wb_test::temp_dir dir{"panels_e2e"};
    std::optional<wb_test::emu_process> emu;
    ui_driver driver;
    panels_run run{driver};
    std::shared_ptr<qm_gui_logger> logger;
    std::shared_ptr<logger_session> api;
    uint64_t first_conn = 0;
};

}  // namespace

// The order of the steps is part of the test. Both Apply steps need the session opened before
// them, the step after Stop needs the export that the previous one left running, and reopening
// needs the first session to be closed.
TEST_F(PanelsEndToEnd, ApplyAndSessionOpenSendTheRecordsAndGpsViewFollowsTheSession) {
    QM_TEST_STEP(start_the_workbench);
    QM_TEST_STEP(apply_waits_for_the_session);
    QM_TEST_STEP(can_controller_and_rates);
    QM_TEST_STEP(sampling_point_dialog);
    QM_TEST_STEP(recording_filter);
    QM_TEST_STEP(can_apply_sends_the_record);
    QM_TEST_STEP(lin_apply_sends_the_record);
    QM_TEST_STEP(gps_view_shows_the_live_record);
    QM_TEST_STEP(gps_pauses_during_an_export);
    QM_TEST_STEP(gps_is_empty_after_stop);
    QM_TEST_STEP(reopening_sends_every_record);
    QM_TEST_STEP(close_the_gui);
}
