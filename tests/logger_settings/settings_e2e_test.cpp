// The settings page through the real window: the UI test driver opens a session on the
// emulator, edits the settings, downloads the configuration, changes it all locally, uploads
// it back, and works the clock and the partition editor, with a screenshot after each step.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "emu_process.h"
#include "gui_host/host.h"
#include "logger_module.h"
#include "qm_gui/text.h"
#include "qm_ui_driver/ui_driver.h"
#include "qmdev_gui.h"
#include "ui_workbench.h"

using namespace std::chrono_literals;
using namespace qm_gui_logger_detail;
using qm_ui_driver::ui_driver;

extern char** environ;

namespace {

// The whole display as PNG (ImageMagick's import, run without a shell).
bool screenshot(const std::filesystem::path& file) {
    std::string prog = "/usr/bin/import", a1 = "-window", a2 = "root", out = file.string();
    char* argv[] = {prog.data(), a1.data(), a2.data(), out.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::shared_ptr<qm_gui_logger> running_logger() {
    for (const auto& m : qmdev_gui_host::instance().running_modules()) {
        if (auto l = std::dynamic_pointer_cast<qm_gui_logger>(m)) return l;
    }
    return nullptr;
}

// A record as hex text, so that a difference shows where it is.
template <typename T>
std::string bytes_of(const T& r) {
    std::string out;
    char b[4];
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        out += b;
    }
    return out;
}

// The edits of the round trip: two CAN channels and one LIN channel.
void edit_channels(qmdev_api& api) {
    can_channel_config& a = api.can_channels[0];
    a.arbitration = {2, 31, 8, 7};  // 40 MHz / 2 / 40 = 500 kbit/s
    a.data = {1, 15, 4, 3};         // 2 Mbit/s
    a.controller_type = 1;
    a.controller_mode = 2;
    a.resistor = 1;
    a.filter_enable = 1;
    a.filter_frame_type = 0;
    a.filter_id = 0x123;
    a.filter_mask = 0x7F0;
    can_channel_config& b = api.can_channels[1];
    b.arbitration = {4, 15, 4, 3};  // 40 MHz / 4 / 20 = 500 kbit/s
    b.data = {1, 7, 2, 1};          // 4 Mbit/s
    b.controller_type = 2;
    b.controller_mode = 5;
    b.resistor = 0;
    b.filter_enable = 1;
    b.filter_frame_type = 1;
    b.filter_id = 0x18DAF100;
    b.filter_mask = 0x1FFFFF00;
    // Bit rates as the device gives them back: from the timing; the filter's first byte
    // carries the channel number.
    for (auto* c : {&a, &b}) {
        c->filter_channel = c->channel;
        c->arbitration_bitrate = can_bit_timing_bitrate(c->arbitration);
        c->data_bitrate = can_bit_timing_bitrate(c->data);
    }
    lin_channel_config& l = api.lin_channels[0];
    l.bitrate = 10417;
    l.options = lin_options_with_protocol(lin_options_hold_low_in_stop, lin_protocol_j2602);
}

}  // namespace

TEST(SettingsEndToEnd, DownloadUploadRoundTripClockAndPartitions) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/with-display)";
    wb_test::temp_dir dir("settings_e2e");
    wb_test::emu_process emu(dir.path, {"--can-channels", "2", "--lin-channels", "1", "--partitions",
                                        "2", "--partition-limit", "4", "--disk-size", "64G",
                                        "--gps-interval-ms", "0"});
    ASSERT_TRUE(emu.running());
    const std::filesystem::path shots = std::filesystem::current_path() / "settings_shots";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    int shot_no = 0;
    const auto shot = [&](const char* step) {
        char name[64];
        std::snprintf(name, sizeof name, "%02d_%s.png", ++shot_no, step);
        EXPECT_TRUE(screenshot(shots / name)) << name;
    };

    ui_driver driver;
    static char prog[] = "Mivor";
    static char app[] = "qm_gui_logger";
    static char* argv[] = {prog, app, nullptr};
    ASSERT_EQ(qmdev_gui_set_init_info(2, argv, nullptr), 0);
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    ASSERT_TRUE(driver.find(qm_gui_tr(qm_gui_txt::devices, qm_gui_lang_zh_cn), 15000ms));
    auto module = running_logger();
    ASSERT_TRUE(module && module->workbench);
    module->set_pending_language(qm_gui_lang_en);
    ASSERT_TRUE(driver.find("Devices", 5000ms));

    ASSERT_TRUE(driver.click("Devices"));
    ASSERT_TRUE(driver.click("Scan##ScanNetIf"));
    std::string lo;
    for (int i = 0; i < 100 && lo.empty(); ++i) {
        for (const auto& it : driver.items())
            if (it.label.find(". lo (127.0.0.1)") != std::string::npos) lo = it.label;
        driver.wait_frames(1);
    }
    ASSERT_FALSE(lo.empty());
    ASSERT_TRUE(driver.click(lo));
    ASSERT_TRUE(driver.click("Scan##ScanDevices"));
    driver.wait_frames(2);
    ASSERT_TRUE(driver.click("Start"));
    ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
    ASSERT_TRUE(driver.click("Cue##/Close"));
    ui_workbench& wb = *module->workbench;
    ui_logger& lg = *wb.logger;
    qmdev_api& api = *wb.api;
    ASSERT_TRUE(api.opened);
    ASSERT_EQ(api.can_channels.size(), 2u);
    ASSERT_EQ(api.lin_channels.size(), 1u);

    ASSERT_TRUE(driver.click("Logger"));
    ASSERT_TRUE(driver.click("Config"));
    ASSERT_TRUE(driver.click("Expand All"));
    ASSERT_TRUE(driver.find("##LoggerWakeupDelayMs", 3000ms));
    ASSERT_TRUE(driver.find("##LoggerEnableEdit", 3000ms));
    driver.wait_frames(3);
    shot("all_sections_open");
    ASSERT_TRUE(driver.scroll_at("##LoggerEnableEdit", -20));
    driver.wait_frames(3);
    shot("all_sections_open_scrolled");
    ASSERT_TRUE(driver.scroll_at("##LoggerEnableEdit", 20));
    driver.wait_frames(2);

    // Settings through the page, channels in their records (the panels that edit them are
    // tested with the panels).
    edit_channels(api);
    const auto edited_can = api.can_channels;
    const auto edited_lin = api.lin_channels;
    ASSERT_TRUE(driver.type_into("##LoggerWakeupDelayMs", "45000"));
    ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
    ASSERT_TRUE(driver.click("##LoggerGpsRecordEnable"));
    ASSERT_TRUE(driver.click("2 Hz"));
    driver.wait_frames(2);
    EXPECT_EQ(lg.wakeup_delay_ms, 45000u);
    EXPECT_TRUE(lg.gps_record_enable);
    EXPECT_EQ(lg.gps_rate_index, 1);
    shot("settings_edited");

    ASSERT_TRUE(driver.click("Download"));
    ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
    driver.wait_frames(3);
    EXPECT_EQ(lg.message.text, "Download Config completed");
    shot("download_completed");
    ASSERT_TRUE(driver.click("Cue##/Close"));
    size_t blocks = 0;
    for (const auto& t : emu.trace()) blocks += t.text.rfind("dev_config_block", 0) == 0;
    EXPECT_EQ(blocks, 8u);

    // Everything changed locally, then the device's copy uploaded over it.
    rebuild_can_channels(api.can_channels, 2);
    rebuild_lin_channels(api.lin_channels, 1);
    ASSERT_TRUE(driver.click("##LoggerGpsRecordEnable"));
    ASSERT_TRUE(driver.click("1 Hz"));
    driver.wait_frames(2);
    EXPECT_FALSE(lg.gps_record_enable);
    ASSERT_TRUE(driver.click("Upload"));
    ASSERT_TRUE(driver.find("Cue##/Close", 10000ms));
    driver.wait_frames(3);
    EXPECT_EQ(lg.message.text, "Upload Config completed");
    shot("upload_completed");
    ASSERT_TRUE(driver.click("Cue##/Close"));
    ASSERT_EQ(api.can_channels.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(bytes_of(api.can_channels[i]), bytes_of(edited_can[i])) << i;
    ASSERT_EQ(api.lin_channels.size(), 1u);
    EXPECT_EQ(bytes_of(api.lin_channels[0]), bytes_of(edited_lin[0]));
    EXPECT_EQ(driver.is_checked("##LoggerGpsRecordEnable"), std::optional<bool>(true));
    EXPECT_EQ(lg.gps_rate_index, 1);
    EXPECT_EQ(lg.wakeup_delay_ms, 45000u);

    // Clock: the device's shows once asked for.
    ASSERT_TRUE(driver.click("Set RTC"));
    ASSERT_TRUE(driver.click("Get RTC"));
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            if (lg.device_clock != 0) break;
        }
        driver.wait_frames(1);
    }
    driver.wait_frames(2);
    EXPECT_FALSE(lg.message.open_request);
    shot("clock_read");

    // Partition editor: limit 4, two partitions. The other sections make room for it.
    ASSERT_TRUE(driver.click("Config Transmit"));
    ASSERT_TRUE(driver.click("RTC"));
    ASSERT_TRUE(driver.click("##LoggerEnableEdit"));
    ASSERT_TRUE(driver.find("Apply", 3000ms));
    EXPECT_EQ(lg.partition_count, 2u);
    EXPECT_EQ(driver.is_disabled("-"), std::optional<bool>(false));
    ASSERT_TRUE(driver.click("-"));
    driver.wait_frames(2);
    EXPECT_EQ(lg.partition_count, 1u);
    EXPECT_EQ(driver.is_disabled("-"), std::optional<bool>(true));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver.click("+"));
    driver.wait_frames(2);
    EXPECT_EQ(lg.partition_count, 4u);
    EXPECT_EQ(driver.is_disabled("+"), std::optional<bool>(true));
    ASSERT_TRUE(driver.click("-"));
    ASSERT_TRUE(driver.click("-"));
    driver.wait_frames(2);
    EXPECT_EQ(lg.partition_count, 2u);
    // File cuts outside 10 … 5,120 MB are clamped.
    ASSERT_TRUE(driver.type_into("##LoggerFileCut", "5"));
    ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
    driver.wait_frames(2);
    {
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        EXPECT_EQ(lg.edit_disk.partitions[0].file_cut_size, uint64_t{10} << 20);
    }
    ASSERT_TRUE(driver.type_into("##LoggerFileCut", "9000"));
    ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
    driver.wait_frames(3);
    {
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        EXPECT_EQ(lg.edit_disk.partitions[0].file_cut_size, uint64_t{5120} << 20);
    }
    shot("partition_edit");
    // More than the disk: refused with its message, the field keeps its value (the rule
    // judges the whole entry: its first digit alone would have fitted).
    uint64_t capacity_before;
    {
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        capacity_before = lg.edit_disk.partitions[0].capacity;
    }
    ASSERT_TRUE(driver.type_into("##LoggerCapacity", "999"));
    driver.wait_frames(2);
    EXPECT_FALSE(lg.message.open_request);
    ASSERT_TRUE(driver.press_key(ImGuiKey_Enter));
    ASSERT_TRUE(driver.find("Cue##/Close", 5000ms));
    driver.wait_frames(3);
    EXPECT_EQ(lg.message.text, "Partition Capacity Exceeds Disk Capacity");
    {
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        EXPECT_EQ(lg.edit_disk.partitions[0].capacity, capacity_before);
    }
    shot("capacity_refused");
    ASSERT_TRUE(driver.click("Cue##/Close"));

    // The window's close ends the module with its session, and the GUI.
    module.reset();
    ASSERT_TRUE(driver.click("qm_gui_logger/##mivor_close"));
    driver.release_input();
    int closed = 0;
    for (int i = 0; i < 100 && !closed; ++i) {
        std::this_thread::sleep_for(50ms);
        qmdev_gui_is_closed(&closed);
    }
    EXPECT_EQ(closed, 1);
    qmdev_gui_terminate();
}
