// The settings page through the real window: the UI test driver opens a session on the
// emulator, edits two CAN channels and a LIN channel in their panels and the settings on the
// settings page, downloads the configuration, changes it all locally, uploads it back, and works
// the clock and the partition editor, with a screenshot after each step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Fixed to English, which works because open_session starts the GUI in that language; labels built
// here would not be found otherwise.
std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, qm_gui_lang_en); }

// A record as hex text, so that a difference shows where it is.
template <typename T>
std::string bytes_of(const T& r) {
    std::string out;
    // Room for two hex digits, the space and the terminator.
    char b[4];
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        out += b;
    }
    return out;
}

// One CAN channel's edits, made in its panel as a person would.
struct can_edit {
    // The text to pick in the list, followed by the value the record must then hold. The mode
    // below is paired in the same way.
    const char* type;
    uint8_t type_value;
    const char* arbitration;
    uint32_t arbitration_rate;
    // Picked in the sampling-point dialog after the rate (1: left alone); it keeps the segments,
    // so the timing then runs at the rate divided by it, which is what the device reports back.
    int arbitration_prescaler;
    const char* data;
    uint32_t data_rate;
    // Kept as a pointer to the text entry and translated by tr() when the edit is made.
    const qm_gui_text* mode;
    uint8_t mode_value;
    bool extended;
    // Typed as hex digits without a prefix; id_value and mask_value hold the same numbers for the
    // comparison, so "7F0" goes with 0x7F0.
    const char* filter_id;
    const char* filter_mask;
    uint32_t id_value, mask_value;
};

// Wraps the driver in steps that return false at the first action that fails, so the caller needs
// a single assertion. It holds a reference, so the driver must outlive it.
struct settings_run {
    ui_driver& d;

    // Serves items whose label holds changing text, where the full label is not known beforehand.
    // An item that is not found gives false.
    bool click_containing(const std::string& part) {
        const auto it = qm_test::find_containing(d, part);
        return it && d.click(it->label);
    }
    // Replaces a text field's contents by typing, as a person would.
    bool retype(const std::string& field, const std::string& text) {
        // Ctrl+A selects the old text so that the typed text replaces it; without it the new
        // digits could be added to the old ones.
        return d.click(field) && d.press_key(ImGuiKey_A, ImGuiKeyModFlags_Ctrl) && d.type_text(text) &&
               d.wait_frames(2);
    }
    // Opens channel `index` (0-based) of the panel on its own: the fields of one channel only.
    bool open_channel_alone(const char* panel, int index) {
        // The visible number counts from 1 and the id after "##" from 0, so index 0 gives a label
        // ending in "1##0".
        const std::string header =
            tr(qm_gui_txt::channel) + std::to_string(index + 1) + "##" + std::to_string(index);
        // Collapsing comes first because the channels use the same field labels. With one header
        // open, a label can mean only that channel's field.
        return d.click(panel) && d.click(tr(qm_gui_txt::collapse_all)) && d.wait_frames(2) &&
               d.click(header) && d.wait_frames(2);
    }
    // What the open channel's two dialog buttons show: sample points, filter state.
    std::string shown_timing_and_filter() {
        // The current values are part of the button labels, so reading the label reads what the
        // user sees. A button that is not found shows as "?".
        const auto sp = qm_test::find_containing(d, "##SamplingPointButton");
        const auto ft = qm_test::find_containing(d, "##CanRecordFilterButton");
        return (sp ? sp->label : std::string("?")) + " | " + (ft ? ft->label : std::string("?"));
    }
    // Works through the panel from top to bottom, with two dialogs on the way. Both are confirmed
    // and seen to close before the next step, since an open dialog would be in the way of the
    // panel.
    bool edit_can(const can_edit& e) {
        if (!qm_test::pick(d, "##FControllerType", e.type) ||
            !qm_test::pick(d, "##ArbitrationFieldBaudRate", e.arbitration) ||
            !qm_test::pick(d, "##DataFieldBaudRate", e.data))
            return false;
        if (e.arbitration_prescaler != 1) {
            if (!click_containing("##SamplingPointButton")) return false;
            // The path names the dialog window first and then its button, so another OK button
            // elsewhere cannot be taken for it.
            const std::string ok = "SamplingPoint##/" + tr(qm_gui_txt::ok);
            if (!d.find(ok, 5000ms)) return false;
            // The arbitration phase's editor comes first.
            if (!qm_test::pick(d, "Prescaler##", std::to_string(e.arbitration_prescaler))) return false;
            if (!d.click(ok) || !d.wait_gone(ok)) return false;
        }
        if (!qm_test::pick(d, "##ControllerMode", tr(*e.mode)) ||
            !qm_test::pick(d, "##ResistorActive", tr(qm_gui_txt::enable)))
            return false;
        const std::string ok = "##CanRecordFilter/" + tr(qm_gui_txt::ok);
        if (!click_containing("##CanRecordFilterButton") || !d.find(ok, 5000ms)) return false;
        // The filter is enabled before its other fields are used, and the frames in between let
        // the dialog redraw with the new state.
        if (!d.click(tr(qm_gui_txt::enable) + "##CanRecordFilterEnable") || !d.wait_frames(2)) return false;
        // A standard filter makes no pick here and relies on the frame type still being standard
        // when the dialog opens.
        if (e.extended && !qm_test::pick(d, "##CanRecordFilterFrameType", tr(qm_gui_txt::extended_frame)))
            return false;
        // The frame type is already set at this point; 18DAF100 needs an extended frame, as it is
        // far above the 11-bit limit of 7FF.
        if (!retype("##CanRecordFilterID", e.filter_id) || !retype("##CanRecordFilterMask", e.filter_mask))
            return false;
        return d.click(ok) && d.wait_gone(ok);
    }
};

// Channel 1 ISO CAN FD, 250 / 5000 kbps, restricted, a standard filter; channel 2 non-ISO
// CAN FD, 1000 kbps then prescaler 2 (500 kbit/s by its timing) / 8000 kbps, self-acknowledge,
// an extended filter.
const can_edit k_can_edits[] = {
    {"ISO CAN FD", 1, "250 kbps", 250000, 1, "5000 kbps", 5000000, &qm_gui_txt::restricted_mode, 2, false,
     "123", "7F0", 0x123, 0x7F0},
    {"Non-ISO CAN FD", 2, "1000 kbps", 1000000, 2, "8000 kbps", 8000000, &qm_gui_txt::self_ack, 5, true,
     "18DAF100", "1FFFFF00", 0x18DAF100, 0x1FFFFF00},
};

}  // namespace

// One long session split into methods that share the members below. open_session must run first,
// since it sets the module and the two pointers taken from it; later steps rely on what earlier
// ones left in the page, in the emulated device and in the saved copies.
class SettingsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, so without a display the emulator is never started.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/with-display)";
        // Later steps count on these numbers: two CAN channels and one LIN channel decide how many
        // blocks a download has, the editor starts at two partitions with a limit of four, and 999
        // GB has to exceed the 64 GB disk.
        emu.emplace(dir.path, std::vector<std::string>{"--can-channels", "2", "--lin-channels", "1",
                                                       "--partitions", "2", "--partition-limit", "4",
                                                       "--disk-size", "64G", "--gps-interval-ms", "0"});
        ASSERT_TRUE(emu->running());
    }

    void open_session() {
        module = qm_test::start_logger_gui_in_english(driver);
        ASSERT_TRUE(module);
        ASSERT_TRUE(driver.click("Devices"));
        ASSERT_TRUE(driver.click("Scan##ScanNetIf"));
        // Picks the loopback interface, where the emulator is reached. The label is matched in
        // part because the text in front of it is not fixed here.
        ASSERT_TRUE(run.click_containing(". lo (127.0.0.1)"));
        ASSERT_TRUE(driver.click("Scan##ScanDevices"));
        driver.wait_frames(2);
        ASSERT_TRUE(driver.click("Start"));
        // Opening ends with a message box. It is awaited for up to ten seconds and closed before
        // the page is used further.
        ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
        ASSERT_TRUE(driver.click("Cue##/Close"));
        // Both are plain pointers into objects the module's workbench holds, so they are good only
        // as long as the module is.
        lg = module->workbench->logger.get();
        api = module->workbench->api.get();
        ASSERT_TRUE(api->opened);
        // The counts must match the emulator's options. They are asserted because the following
        // steps index these lists without checking.
        ASSERT_EQ(api->can_channels.size(), 2u);
        ASSERT_EQ(api->lin_channels.size(), 1u);
    }

    void edit_the_channels_in_their_panels() {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("CAN channel " + std::to_string(i + 1));
            const can_edit& e = k_can_edits[i];
            ASSERT_TRUE(run.open_channel_alone("CAN/CAN FD", i));
            ASSERT_TRUE(run.edit_can(e));
            const can_channel_config& c = api->can_channels[static_cast<size_t>(i)];
            EXPECT_EQ(c.controller_type, e.type_value);
            EXPECT_EQ(c.controller_mode, e.mode_value);
            EXPECT_EQ(c.resistor, 1);
            EXPECT_EQ(c.arbitration.prescaler, e.arbitration_prescaler);
            EXPECT_EQ(c.arbitration_bitrate, e.arbitration_rate);
            EXPECT_EQ(can_bit_timing_bitrate(c.arbitration), e.arbitration_rate) << "sent as shown";
            EXPECT_EQ(c.data_bitrate, e.data_rate);
            EXPECT_EQ(can_bit_timing_bitrate(c.data), e.data_rate);
            EXPECT_EQ(c.filter_enable, 1);
            EXPECT_EQ(c.filter_frame_type, e.extended ? 1 : 0);
            EXPECT_EQ(c.filter_id, e.id_value);
            EXPECT_EQ(c.filter_mask, e.mask_value);
            // Kept for the upload step, which compares the panel's text with it after the records
            // have been reset and brought back.
            shown[i] = run.shown_timing_and_filter();
            char filter_text[64];
            // For channel 1 this gives "Enable  ID=123  MASK=7F0##CanRecordFilterButton". Finding
            // it also proves that the button was there and the text is not just "?".
            std::snprintf(filter_text, sizeof filter_text, "Enable  ID=%X  MASK=%X##CanRecordFilterButton",
                          e.id_value, e.mask_value);
            EXPECT_NE(shown[i].find(filter_text), std::string::npos) << shown[i];
            driver.wait_frames(3);
            shot(i == 0 ? "can_channel1_edited" : "can_channel2_edited");
        }
        ASSERT_TRUE(run.open_channel_alone("LIN", 0));
        ASSERT_TRUE(qm_test::pick(driver, "##LinBaudRate", "10.417"));
        ASSERT_TRUE(qm_test::pick(driver, "##LinProtocol", "LIN_PROTOCOL_J2602"));
        ASSERT_TRUE(driver.click("##LinLowLevel"));
        driver.wait_frames(2);
        // The list shows kbit/s and the record holds bit/s, so "10.417" becomes 10417.
        EXPECT_EQ(api->lin_channels[0].bitrate, 10417u);
        // Protocol and hold-low flag share one options value. Comparing the whole value also
        // catches any other bit that was changed.
        EXPECT_EQ(api->lin_channels[0].options,
                  lin_options_with_protocol(lin_options_hold_low_in_stop, lin_protocol_j2602));
        EXPECT_EQ(driver.is_checked("##LinLowLevel"), std::optional<bool>(true));
        driver.wait_frames(3);
        shot("lin_channel1_edited");
        // What must come back: the records as the panels hold them, the filter's first byte being
        // the channel number and the bit rates those of the timing, as the device reports them.
        edited_can = api->can_channels;
        for (auto& c : edited_can) {
            c.filter_channel = c.channel;
            c.arbitration_bitrate = can_bit_timing_bitrate(c.arbitration);
            c.data_bitrate = can_bit_timing_bitrate(c.data);
        }
        // Taken without changes, as the LIN record is expected back byte for byte.
        edited_lin = api->lin_channels;
    }

    void edit_the_settings_page() {
        ASSERT_TRUE(driver.click("Logger"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::config)));
        // The fields looked for next sit in different sections and can be found only while those
        // are open.
        ASSERT_TRUE(driver.click("Expand All"));
        ASSERT_TRUE(driver.find("##LoggerWakeupDelayMs", 3000ms));
        ASSERT_TRUE(driver.find("##LoggerEnableEdit", 3000ms));
        driver.wait_frames(3);
        shot("all_sections_open");
        ASSERT_TRUE(driver.scroll_at("##LoggerEnableEdit", -20));
        driver.wait_frames(3);
        shot("all_sections_open_scrolled");
        // Undoes the scroll made for the screenshot, so that the following fields are back in
        // view.
        ASSERT_TRUE(driver.scroll_at("##LoggerEnableEdit", 20));
        driver.wait_frames(2);

        // The value must be 0 or above 30000 to be accepted for a download. Being other than 0, it
        // also adds the wake-up block that is counted later.
        ASSERT_TRUE(driver.type_into("##LoggerWakeupDelayMs", "45000"));
        ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
        // The click toggles the box, so this expects GPS recording to be off at the start.
        ASSERT_TRUE(driver.click("##LoggerGpsRecordEnable"));
        ASSERT_TRUE(driver.click("2 Hz"));
        driver.wait_frames(2);
        EXPECT_EQ(lg->wakeup_delay_ms, 45000u);
        EXPECT_TRUE(lg->gps_record_enable);
        EXPECT_EQ(lg->gps_rate_index, 1);
        shot("settings_edited");
    }

    void download_the_configuration() {
        ASSERT_TRUE(driver.click("Download"));
        ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
        driver.wait_frames(3);
        EXPECT_EQ(lg->message.text, "Download Config completed");
        shot("download_completed");
        ASSERT_TRUE(driver.click("Cue##/Close"));
        size_t blocks = 0;
        // rfind with position 0 can match only at the start, so it acts as a prefix test. Its
        // result adds 0 or 1 to the count.
        for (const auto& t : emu->trace()) blocks += t.text.rfind("dev_config_block", 0) == 0;
        // Two filters, two CAN controllers, one LIN, storage, wake-up delay and GPS make eight.
        // Without the delay it would be seven.
        EXPECT_EQ(blocks, 8u);
    }

    // Resets what the upload should restore, so that values left from the edits cannot make the
    // next step pass. The wake-up delay stays at 45000 because the upload does not bring it back.
    void change_everything_locally() {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(run.open_channel_alone("CAN/CAN FD", i));
            ASSERT_TRUE(driver.click(tr(qm_gui_txt::default_)));
            driver.wait_frames(2);
            // Proves that the edits are really gone, byte for byte, before the upload is judged.
            EXPECT_EQ(bytes_of(api->can_channels[static_cast<size_t>(i)]),
                      bytes_of(default_can_channel_config(static_cast<uint8_t>(i))));
        }
        ASSERT_TRUE(run.open_channel_alone("LIN", 0));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::default_)));
        driver.wait_frames(2);
        EXPECT_EQ(bytes_of(api->lin_channels[0]), bytes_of(default_lin_channel_config(0)));
        ASSERT_TRUE(driver.click("Logger"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::config)));
        // A second click on the same box turns recording off again.
        ASSERT_TRUE(driver.click("##LoggerGpsRecordEnable"));
        ASSERT_TRUE(driver.click("1 Hz"));
        driver.wait_frames(2);
        EXPECT_FALSE(lg->gps_record_enable);
        EXPECT_EQ(lg->gps_rate_index, 0);
    }

    // Needs the download to have stored the edited records in the device and the local copies to
    // have been reset since. What appears now can then come only from the device.
    void upload_brings_back_the_device_copy() {
        ASSERT_TRUE(driver.click("Upload"));
        ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
        driver.wait_frames(3);
        EXPECT_EQ(lg->message.text, "Upload Config completed");
        shot("upload_completed");
        ASSERT_TRUE(driver.click("Cue##/Close"));
        // An upload never sets the wake-up delay: it is the one the page kept.
        EXPECT_EQ(driver.is_checked("##LoggerGpsRecordEnable"), std::optional<bool>(true));
        EXPECT_EQ(lg->gps_rate_index, 1);
        EXPECT_EQ(lg->wakeup_delay_ms, 45000u);
        ASSERT_EQ(api->can_channels.size(), 2u);
        ASSERT_EQ(api->lin_channels.size(), 1u);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("CAN channel " + std::to_string(i + 1));
            const can_channel_config& c = api->can_channels[static_cast<size_t>(i)];
            // Compared as hex text, so a failure shows which byte differs.
            EXPECT_EQ(bytes_of(c), bytes_of(edited_can[static_cast<size_t>(i)]));
            EXPECT_EQ(c.arbitration_bitrate, k_can_edits[i].arbitration_rate);
            EXPECT_EQ(c.data_bitrate, k_can_edits[i].data_rate);
            ASSERT_TRUE(run.open_channel_alone("CAN/CAN FD", i));
            EXPECT_EQ(run.shown_timing_and_filter(), shown[i]) << "the panel shows what it showed before";
        }
        // The loop ends with channel 2 open, which is the panel this screenshot shows.
        driver.wait_frames(3);
        shot("can_channel2_uploaded");
        EXPECT_EQ(bytes_of(api->lin_channels[0]), bytes_of(edited_lin[0]));
        ASSERT_TRUE(run.open_channel_alone("LIN", 0));
        EXPECT_EQ(driver.is_checked("##LinLowLevel"), std::optional<bool>(true));
        driver.wait_frames(3);
        shot("lin_channel1_uploaded");
    }

    // The device's clock shows once asked for.
    void set_and_read_the_clock() {
        ASSERT_TRUE(driver.click("Logger"));
        ASSERT_TRUE(driver.click(tr(qm_gui_txt::config)));
        ASSERT_TRUE(driver.find("Set RTC", 3000ms));
        ASSERT_TRUE(driver.click("Set RTC"));
        ASSERT_TRUE(driver.click("Get RTC"));
        // The answer arrives some time after the click, so the value is polled until it is no
        // longer 0. The lock is taken anew for each try and freed in between, so the session can
        // store the clock.
        EXPECT_TRUE(qm_test::eventually([&] {
            std::lock_guard<std::mutex> lk(lg->logger_lock);
            return lg->device_clock != 0;
        }));
        driver.wait_frames(2);
        // A pending message box here would mean that one of the two clock commands had something
        // to report.
        EXPECT_FALSE(lg->message.open_request);
        shot("clock_read");
    }

    // Limit 4, two partitions. The other sections make room for the editor.
    void partition_count_stays_within_the_limit() {
        // These clicks close sections that an earlier step opened with "Expand All".
        ASSERT_TRUE(driver.click("Config Transmit"));
        ASSERT_TRUE(driver.click("RTC"));
        ASSERT_TRUE(driver.click("##LoggerEnableEdit"));
        ASSERT_TRUE(driver.find("Apply", 3000ms));
        EXPECT_EQ(lg->partition_count, 2u);
        EXPECT_EQ(driver.is_disabled("-"), std::optional<bool>(false));
        // Goes from 2 to 1, the lowest count, where the minus button must be disabled.
        ASSERT_TRUE(driver.click("-"));
        driver.wait_frames(2);
        EXPECT_EQ(lg->partition_count, 1u);
        EXPECT_EQ(driver.is_disabled("-"), std::optional<bool>(true));
        // Three steps up from 1 reach the limit of 4, and the plus button is then disabled.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver.click("+"));
        driver.wait_frames(2);
        EXPECT_EQ(lg->partition_count, 4u);
        EXPECT_EQ(driver.is_disabled("+"), std::optional<bool>(true));
        // Back to the two partitions the device reported, which is where the next steps start.
        ASSERT_TRUE(driver.click("-"));
        ASSERT_TRUE(driver.click("-"));
        driver.wait_frames(2);
        EXPECT_EQ(lg->partition_count, 2u);
    }

    // The member pointer lets one locked read serve both the file cut and the capacity. The value
    // is returned as a copy; the caller must not hold logger_lock already, since a std::mutex
    // cannot be locked twice by one thread.
    uint64_t first_partition(uint64_t disk_partition_entry::*field) {
        std::lock_guard<std::mutex> lk(lg->logger_lock);
        return lg->edit_disk.partitions[0].*field;
    }

    // File cuts outside 10 … 5,120 MB are clamped.
    void file_cuts_are_clamped() {
        // The field takes MB while the entry holds bytes, so 5 is raised to 10 MB, stored as 10 <<
        // 20 = 10,485,760. The 9000 below comes down to 5120 MB.
        ASSERT_TRUE(driver.type_into("##LoggerFileCut", "5"));
        ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
        driver.wait_frames(2);
        EXPECT_EQ(first_partition(&disk_partition_entry::file_cut_size), uint64_t{10} << 20);
        ASSERT_TRUE(driver.type_into("##LoggerFileCut", "9000"));
        ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
        driver.wait_frames(3);
        EXPECT_EQ(first_partition(&disk_partition_entry::file_cut_size), uint64_t{5120} << 20);
        shot("partition_edit");
    }

    // More than the disk: refused with its message, the field keeps its value (the rule judges
    // the whole entry: its first digit alone would have fitted).
    void a_capacity_beyond_the_disk_is_refused() {
        // Read before typing, as it is the value that must still be there after the refusal.
        const uint64_t capacity_before = first_partition(&disk_partition_entry::capacity);
        ASSERT_TRUE(driver.type_into("##LoggerCapacity", "999"));
        driver.wait_frames(2);
        // Nothing may be reported while the digits are being typed; the message comes only once
        // Enter ends the entry.
        EXPECT_FALSE(lg->message.open_request);
        ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
        ASSERT_TRUE(driver.find("Cue##/Close", 5000ms));
        driver.wait_frames(3);
        EXPECT_EQ(lg->message.text, "Partition Capacity Exceeds Disk Capacity");
        EXPECT_EQ(first_partition(&disk_partition_entry::capacity), capacity_before);
        shot("capacity_refused");
        ASSERT_TRUE(driver.click("Cue##/Close"));
    }

    // The window's close ends the module with its session, and the GUI.
    void close_the_window() {
        // The module goes first, while the GUI is still running. The two pointers taken in
        // open_session must not be used from here on.
        module.reset();
        ASSERT_TRUE(driver.click("qm_gui_logger/##mivor_close"));
        driver.release_input();
        // Waits until the GUI has really closed before the final terminate call.
        EXPECT_TRUE(qm_test::wait_gui_closed());
        qmdev_gui_terminate();
    }

    // Members are built in this order and destroyed in reverse, so the directory exists before the
    // emulator is given its path and outlasts it.
    wb_test::temp_dir dir{"settings_e2e"};
    // Optional because it is started in SetUp, after the display check, and not together with the
    // fixture.
    std::optional<wb_test::emu_process> emu;
    qm_test::step_shots shot{"settings_shots"};
    ui_driver driver;
    // Must stay below the driver, whose reference it takes.
    settings_run run{driver};
    std::shared_ptr<qm_gui_logger> module;
    ui_logger* lg = nullptr;
    logger_session* api = nullptr;
    std::string shown[2];  // the dialog buttons of each CAN channel once edited
    std::vector<can_channel_config> edited_can;
    std::vector<lin_channel_config> edited_lin;
};

// The order is part of the test: the upload needs the download and the local reset before it, the
// partition steps need editing switched on by the count step, and closing comes last because it
// ends the session the others use.
TEST_F(SettingsEndToEnd, DownloadUploadRoundTripClockAndPartitions) {
    QM_TEST_STEP(open_session);
    QM_TEST_STEP(edit_the_channels_in_their_panels);
    QM_TEST_STEP(edit_the_settings_page);
    QM_TEST_STEP(download_the_configuration);
    QM_TEST_STEP(change_everything_locally);
    QM_TEST_STEP(upload_brings_back_the_device_copy);
    QM_TEST_STEP(set_and_read_the_clock);
    QM_TEST_STEP(partition_count_stays_within_the_limit);
    QM_TEST_STEP(file_cuts_are_clamped);
    QM_TEST_STEP(a_capacity_beyond_the_disk_is_refused);
    QM_TEST_STEP(close_the_window);
}
