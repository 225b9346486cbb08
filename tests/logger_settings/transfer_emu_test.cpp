// The configuration transfer, the clock and the partition layout against the logger emulator,
// through the Logger panel controller driven the way the GUI thread drives it every frame.
#include <cstring>
#include <ctime>

#include "emulator_session.h"
#include "config_blocks.h"
#include "qm_gui/text_logger.h"
#include "qm_os/environment.h"
#include "qm_os/local_time.h"

using namespace files_test;
using namespace qm_logger;
using namespace std::chrono_literals;

namespace {

// Runs each test against a freshly started emulator with two CAN channels and one LIN channel, and
// checks both ends: what the panel holds and what the emulator wrote to its trace file. A test
// calls start(), changes the panel or the records, starts an operation and then pumps frames
// through next_message() or polls the trace until the result shows. The trace grows for the whole
// test, so counts taken from it include earlier transfers. Fields shared with the receiving side
// are read and written under logger_lock.
class ConfigTransfer : public ::testing::Test {
public:
    // Drops the workbench while the emulator and the trace directory still exist.
    void TearDown() override { s.wb.reset(); }

    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    // Extra options go after the fixed ones.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--can-channels",        "2", "--lin-channels", "1", "--trace",
                                         (dir / "trace").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        emu = std::make_unique<emulator>(args);
        ASSERT_GT(emu->port(), 0);
        ASSERT_TRUE(s.open({emu->endpoint()}));
        ASSERT_EQ(api().can_channels.size(), 2u);
        ASSERT_EQ(api().lin_channels.size(), 1u);
        ASSERT_EQ(s.logger().message.text, "");
    }

    logger_session& api() { return *s.wb->api; }
    ui_logger& lg() { return s.logger(); }

    // Frames of the GUI thread until the panel's popup gets a message, which is taken.
    std::string next_message(std::chrono::milliseconds limit = 10s) {
        // Measured on the real steady clock, not on the session's test clock, so advancing s.clock
        // never shortens this wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        // The flag is tested before the first frame, so a message that is already waiting is
        // returned without running the service.
        while (!lg().message.open_request && std::chrono::steady_clock::now() < end) {
            lg().config_transfer_service();
            std::this_thread::sleep_for(2ms);
        }
        if (!lg().message.open_request) return "(no message)";
        // Only the request is cleared, as closing the popup would do. Without this the next call
        // would return the old message at once.
        lg().message.open_request = false;
        return lg().message.text;
    }
    // Builds the text a finished transfer shows: the translated operation name, a space and the
    // lower-case result. A failed upload and a failed download share the same result text and
    // differ only in the name in front.
    std::string outcome(const qm_gui_text& op, bool ok) {
        return std::string(s.tr(op)) + " " +
               qm_gui_tr_lower(ok ? qm_gui_txt::completed : qm_gui_txt::failed_to_send_config_command,
                               lg().language());
    }

    // The emulator's trace, without time and connection: "dev_config_cmd cmd=0 count=0", ...
    std::vector<std::string> trace(const std::string& prefix) {
        // Reads the whole file again on each call, so the result covers everything since the
        // emulator started. From "<time> conn=1 dev_config_cmd cmd=0 count=0" the search finds "
        // conn=", then the space after the 1, and keeps "dev_config_cmd cmd=0 count=0". Lines
        // without a connection are skipped.
        std::vector<std::string> out;
        std::istringstream in(read_text(dir / "trace"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" conn=");
            if (at == std::string::npos) continue;
            const size_t text = line.find(' ', at + 1);
            if (text == std::string::npos) continue;
            if (line.compare(text + 1, prefix.size(), prefix) == 0) out.push_back(line.substr(text + 1));
        }
        return out;
    }
    // The shared prefix matches both the commands and the blocks, which keeps their relative order
    // visible.
    std::vector<std::string> config_trace() { return trace("dev_config"); }
    // Waits until the emulator's trace holds `n` lines starting with `prefix`.
    bool trace_reaches(const std::string& prefix, size_t n) {
        return eventually([&] { return trace(prefix).size() >= n; }, 10s);
    }

    // Returned by value, so the snapshot stays as it was when a transfer rewrites the live
    // records.
    std::vector<can_channel_config> can_copy() { return api().can_channels; }
    std::vector<lin_channel_config> lin_copy() { return api().lin_channels; }

    // Members are destroyed in reverse order: the session first, then the emulator, and last the
    // directory that holds its trace.
    temp_dir dir;
    std::unique_ptr<emulator> emu;
    session s;
};

// Compares raw bytes, so a change in any field shows without listing the fields here. The size
// test comes first and keeps memcmp within both buffers.
bool same_records(const std::vector<can_channel_config>& a, const std::vector<can_channel_config>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

}  // namespace

TEST_F(ConfigTransfer, DownloadWritesBlocksInOrderAndReadsThemBack) {
    start();
    api().can_channels[0].filter_enable = 1;
    // The largest 11-bit identifier, still accepted for frame type 0. Channel 1 below uses a
    // 29-bit identifier and the full 29-bit mask, which need frame type 1.
    api().can_channels[0].filter_id = 0x7FF;
    api().can_channels[0].filter_mask = 0x7FF;
    api().can_channels[1].filter_enable = 1;
    api().can_channels[1].filter_frame_type = 1;
    api().can_channels[1].filter_id = 0x18DA00F1;
    api().can_channels[1].filter_mask = 0x1FFFFFFF;
    // The smallest delay above the limit: 30000 is still refused, while 0 means no delay at all.
    lg().wakeup_delay_ms = 30001;
    lg().gps_record_enable = true;
    lg().gps_rate_index = 1;
    lg().start_config_download();
    EXPECT_TRUE(lg().progress.open);
    EXPECT_EQ(lg().progress.text, s.tr(qm_gui_txt::download_config));
    // One transfer at a time: these do nothing while it runs (the trace below has no more).
    lg().start_config_upload();
    lg().start_config_download();
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::download_config, true));
    EXPECT_FALSE(lg().progress.open);
    EXPECT_FALSE(lg().config_busy());

    // Command 0 comes first, command 1 announces the number of blocks, 8 here, then exactly that
    // many blocks follow, and command 2 starts the read-back. That makes 11 lines.
    const std::vector<std::string> expect = {
        "dev_config_cmd cmd=0 count=0",   "dev_config_cmd cmd=1 count=8",   "dev_config_block kind=5 sub=15",
        "dev_config_block kind=5 sub=15", "dev_config_block kind=1 sub=0",  "dev_config_block kind=1 sub=0",
        "dev_config_block kind=2 sub=2",  "dev_config_block kind=5 sub=10", "dev_config_block kind=5 sub=13",
        "dev_config_block kind=10 sub=0", "dev_config_cmd cmd=2 count=0"};
    EXPECT_EQ(config_trace(), expect);

    // Without a wake-up delay there is no wake-up block: 7 announced.
    lg().wakeup_delay_ms = 0;
    lg().start_config_download();
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::download_config, true));
    const auto t = config_trace();
    // The second run adds 10 lines: two commands, 7 blocks and the read-back command. With the
    // first run's 11 lines before it, index 12 holds the announcement and index 19 the last block.
    ASSERT_EQ(t.size(), expect.size() + 10);
    EXPECT_EQ(t[expect.size() + 1], "dev_config_cmd cmd=1 count=7");
    EXPECT_EQ(t[expect.size() + 8], "dev_config_block kind=10 sub=0");
}

// A refusal happens inside start_config_download() itself: the message is there before any frame
// has run the service, and neither the progress window nor the busy state is left on.
TEST_F(ConfigTransfer, RefusedDownloadsSendNothing) {
    start();
    struct row {
        uint32_t wakeup;
        uint8_t frame_type;
        uint32_t id, mask;
        const qm_gui_text& message;
    };
    // Each row breaks one rule only. The first two have a valid filter and a delay that is neither
    // 0 nor above 30000. The last two have no delay, but an identifier one above 0x7FF, or a mask
    // one above 0x1FFFFFFF.
    const row rows[] = {
        {30000, 0, 0x100, 0x7FF, qm_gui_txt::wakeup_delay_over_30s},
        {12, 0, 0x100, 0x7FF, qm_gui_txt::wakeup_delay_over_30s},
        {0, 0, 0x800, 0x7FF, qm_gui_txt::filter_exceeds_frame_type},
        {0, 1, 0x100, 0x20000000, qm_gui_txt::filter_exceeds_frame_type},
    };
    const auto records = can_copy();
    for (const row& r : rows) {
        // Starts each row from the same records, so nothing carries over from the row before.
        api().can_channels = records;
        api().can_channels[1].filter_enable = 1;
        api().can_channels[1].filter_frame_type = r.frame_type;
        api().can_channels[1].filter_id = r.id;
        api().can_channels[1].filter_mask = r.mask;
        lg().wakeup_delay_ms = r.wakeup;
        lg().start_config_download();
        EXPECT_TRUE(lg().message.open_request) << r.wakeup << " " << r.id;
        EXPECT_EQ(lg().message.text, s.tr(r.message));
        lg().message.open_request = false;
        EXPECT_FALSE(lg().config_busy());
        EXPECT_FALSE(lg().progress.open);
    }
    // A disabled filter is never checked.
    api().can_channels[1].filter_enable = 0;
    lg().wakeup_delay_ms = 0;
    lg().start_config_download();
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::download_config, true));
    const auto t = config_trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "dev_config_cmd cmd=0 count=0");  // the refused ones sent nothing before it
}

TEST_F(ConfigTransfer, FreshDeviceUploadsItsOwnConfiguration) {
    start();
    for (auto& c : api().can_channels) c.arbitration_bitrate = 1;  // anything the upload replaces
    // With the list emptied, the single LIN record checked below can only come from the device.
    api().lin_channels.clear();
    lg().wakeup_delay_ms = 45000;
    lg().disk_index = 1;
    lg().start_config_upload();
    EXPECT_EQ(lg().progress.text, s.tr(qm_gui_txt::upload_config));
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::upload_config, true));
    ASSERT_EQ(api().can_channels.size(), 2u);
    ASSERT_EQ(api().lin_channels.size(), 1u);
    for (uint8_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(api().can_channels[ch].channel, ch);
        EXPECT_EQ(api().can_channels[ch].arbitration_bitrate, 500000u);  // prescaler 1, 63 + 16 + 1
        EXPECT_EQ(api().can_channels[ch].data_bitrate, 2000000u);
        EXPECT_EQ(api().can_channels[ch].filter_mask, 0x7FFu);
    }
    EXPECT_EQ(api().lin_channels[0].bitrate, 19200u);
    EXPECT_TRUE(lg().gps_record_enable);
    EXPECT_EQ(lg().gps_rate_index, 0);
    // An upload never touches the storage medium or the wake-up delay.
    EXPECT_EQ(lg().wakeup_delay_ms, 45000u);
    EXPECT_EQ(lg().disk_index, 1);
}

TEST_F(ConfigTransfer, FailedUploadsLeaveTheRecords) {
    // Error answer to command 2: records untouched.
    start({"--fail-config", "2"});
    const auto can = can_copy();
    lg().start_config_upload();
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::upload_config, false));
    EXPECT_TRUE(same_records(api().can_channels, can));
    EXPECT_EQ(api().lin_channels.size(), 1u);
    // The same error during a download's read-back fails the download.
    lg().start_config_download();
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::download_config, false));
}

TEST_F(ConfigTransfer, EmptyDeviceFailsTheUploadAndKeepsTheRecords) {
    start();
    ASSERT_TRUE(lg().send_config_command(0));
    // Waits until the emulator has logged command 0, which empties its configuration, before the
    // upload asks for it.
    ASSERT_TRUE(trace_reaches("dev_config_cmd cmd=0", 1));
    const auto can = can_copy();
    const auto lin = lin_copy();
    // Set by hand so that a failed upload resetting the GPS settings would show.
    lg().gps_record_enable = true;
    lg().gps_rate_index = 2;
    lg().start_config_upload();
    // A block count of 0 ends it; no GPS block fails it, and a failed upload keeps every record
    // and GPS setting the user had.
    EXPECT_EQ(next_message(), outcome(qm_gui_txt::upload_config, false));
    EXPECT_TRUE(same_records(api().can_channels, can));
    // An ASSERT, because the memcmp below reads lin.size() records from the live list.
    ASSERT_EQ(api().lin_channels.size(), lin.size());
    EXPECT_EQ(std::memcmp(api().lin_channels.data(), lin.data(), lin.size() * sizeof lin[0]), 0);
    EXPECT_TRUE(lg().gps_record_enable);
    EXPECT_EQ(lg().gps_rate_index, 2);
}

TEST_F(ConfigTransfer, FiveSecondLimitEndsASlowTransfer) {
    // Every answer a second late; the test's clock moves on by itself.
    start({"--answer-delay-ms", "1000"});
    const auto can = can_copy();
    lg().start_config_upload();
    // From here the request is out, and its answer is held back for a second of real time. The
    // limit runs on s.clock, so the test reaches five seconds without waiting for them.
    ASSERT_TRUE(trace_reaches("dev_config_cmd cmd=2", 1));
    lg().config_transfer_service();
    EXPECT_TRUE(lg().config_busy());
    s.clock.advance(std::chrono::nanoseconds(5'000'000'000));
    lg().config_transfer_service();
    EXPECT_TRUE(lg().config_busy());  // the limit is "more than" five seconds
    s.clock.advance(1ms);
    // One second of real time is enough, as the limit has already passed on the test clock and the
    // next frame reports it.
    EXPECT_EQ(next_message(1s), outcome(qm_gui_txt::upload_config, false));
    EXPECT_TRUE(same_records(api().can_channels, can));

    // A download's read-back counts into the same limit: the blocks are written, the answer
    // to command 2 is late.
    lg().start_config_download();
    // The upload above left the first such line in the trace, so the download's own is the second.
    ASSERT_TRUE(trace_reaches("dev_config_cmd cmd=2", 2));
    // One nanosecond over the limit.
    s.clock.advance(std::chrono::nanoseconds(5'000'000'001));
    EXPECT_EQ(next_message(1s), outcome(qm_gui_txt::download_config, false));
}

TEST_F(ConfigTransfer, ClosingTheSessionStopsAWritingWorker) {
    start();
    lg().start_config_download();
    // The announcement is in the trace, so the worker is at the point of writing its blocks when
    // the session closes.
    ASSERT_TRUE(trace_reaches("dev_config_cmd cmd=1", 1));
    const auto t0 = std::chrono::steady_clock::now();
    s.close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_FALSE(lg().config_busy());
    EXPECT_FALSE(lg().progress.open);
    // The thread must be joined by now, since destroying a joinable std::thread terminates the
    // program.
    EXPECT_FALSE(lg().config_thread.joinable());
    // A full download without a wake-up delay writes 7 blocks, so fewer show that the worker
    // stopped midway. Command 2 would follow the last block and must be absent too.
    EXPECT_LT(trace("dev_config_block").size(), 7u);
    EXPECT_TRUE(trace("dev_config_cmd cmd=2").empty());
}

TEST_F(ConfigTransfer, SetRtcThenGetRtcFollowsLocalTime) {
    start();
    // A zone eight hours off UTC: only a clock set from local time matches it.
    const char* old_tz = std::getenv("TZ");
    // Copied because changing the environment may invalidate the pointer from getenv.
    const std::string saved = old_tz ? old_tz : "";
    // POSIX counts offsets west of UTC as positive, so "-8" is eight hours ahead of UTC.
    qm_os::set_environment("TZ", "QMT-8");
    qm_os::reload_time_zone();
    lg().set_device_clock();
    ASSERT_TRUE(trace_reaches("common_service", 2));  // the open's own, then ours
    lg().request_device_clock();
    // The answer arrives on another thread, and the value stays 0 until then.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        return lg().device_clock != 0;
    }));
    uint64_t clock;
    {
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        clock = lg().device_clock;
    }
    uint8_t b[8];
    std::memcpy(b, &clock, 8);
    std::tm dev{};
    // Bytes 6 and 7 hold the year, low byte first: 0xE9 and 0x07 give 2025, and tm_year becomes
    // 125. The month is counted from 1 on the device and from 0 in std::tm. Byte 4 is not used.
    dev.tm_year = (b[6] | b[7] << 8) - 1900;
    dev.tm_mon = b[5] - 1;
    dev.tm_mday = b[3];
    dev.tm_hour = b[2];
    dev.tm_min = b[1];
    dev.tm_sec = b[0];
    // Must be taken before the zone is restored, or it would be the local time of the wrong zone.
    const std::tm local = qm_os::local_time(std::time(nullptr)).value();
    // Both times go through the same conversion, so the result is the plain difference between two
    // wall clocks. A device set from UTC would be 28800 seconds off, far beyond the two seconds
    // allowed for the round trip.
    const double diff = std::difftime(qm_os::utc_seconds(dev), qm_os::utc_seconds(local));
    // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
    if (old_tz) qm_os::set_environment("TZ", saved);
    else qm_os::unset_environment("TZ");
    qm_os::reload_time_zone();
    EXPECT_LE(std::abs(diff), 2.0) << "device " << int(dev.tm_hour) << ":" << int(dev.tm_min);
    EXPECT_EQ(s.logger().message.open_request, false);
}

TEST_F(ConfigTransfer, ApplyRefusedOnceTheDeviceLayoutChanged) {
    start({"--partitions", "2", "--partition-limit", "4", "--disk-size", "32G"});
    // Gives 0 until the first valid answer, so a wait for 1 or more also waits for validity. It
    // takes logger_lock itself and must not be called with that lock held, as std::mutex is not
    // recursive.
    const auto revision = [&] {
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        return lg().disk_info_valid ? lg().disk_info_revision : 0;
    };
    ASSERT_TRUE(eventually([&] { return revision() >= 1; }));
    {  // Outside edit mode the edit copy follows every answer.
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        EXPECT_EQ(lg().edit_base_revision, lg().disk_info_revision);
        EXPECT_EQ(std::memcmp(&lg().edit_disk, &lg().disk_info, sizeof lg().edit_disk), 0);
    }
    const auto edit_file_cut = [&](uint64_t mb) {
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        // Megabytes to bytes: 64 << 20 is 67108864.
        lg().edit_disk.partitions[0].file_cut_size = mb << 20;
    };

    lg().set_edit_enabled(true);
    EXPECT_EQ(lg().partition_count, 2u);
    edit_file_cut(64);
    // Read before the request, so that a quick answer cannot be counted in the starting value and
    // leave the wait below without an end condition.
    const uint64_t r0 = revision();
    ASSERT_TRUE(lg().request_disk_info());
    ASSERT_TRUE(eventually([&] { return revision() > r0; }));
    {  // In edit mode the answer leaves the edit copy alone.
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        EXPECT_EQ(lg().edit_disk.partitions[0].file_cut_size, uint64_t{64} << 20);
    }
    // The edit started from the older revision. A newer answer is enough for the refusal, even
    // though this test has not altered the device's layout.
    EXPECT_FALSE(lg().apply_disk_layout());
    EXPECT_EQ(lg().message.text, s.tr(qm_gui_txt::failed_to_apply_disk_config));
    // Cleared so that the later check for no message cannot see this one.
    lg().message = {};
    // The space after the 1 keeps codes such as 10 from matching.
    EXPECT_TRUE(trace("logger code=1 ").empty());

    // Editing again from the new layout: accepted, and the device takes it.
    lg().set_edit_enabled(false);
    // Entering again takes a new copy and base revision, so the 64 MB edit has to be made once
    // more.
    lg().set_edit_enabled(true);
    edit_file_cut(64);
    EXPECT_TRUE(lg().apply_disk_layout());
    EXPECT_FALSE(lg().message.open_request);
    ASSERT_TRUE(trace_reaches("logger code=1 ", 1));
    // Outside edit mode the next answer also refreshes the edit copy, which the last line checks
    // along with the device's data.
    lg().set_edit_enabled(false);
    const uint64_t r1 = revision();
    ASSERT_TRUE(lg().request_disk_info());
    ASSERT_TRUE(eventually([&] { return revision() > r1; }));
    std::lock_guard<std::mutex> lk(lg().logger_lock);
    EXPECT_EQ(lg().disk_info.partitions[0].file_cut_size, uint64_t{64} << 20);
    EXPECT_EQ(lg().edit_disk.partitions[0].file_cut_size, uint64_t{64} << 20);
}

TEST_F(ConfigTransfer, ApplyChecksTheCountAgainstTheLimit) {
    start({"--partitions", "2", "--partition-limit", "2"});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(lg().logger_lock);
        return lg().disk_info_valid;
    }));
    // The values just outside the allowed range of 1 to 2.
    for (uint8_t count : {uint8_t{0}, uint8_t{3}}) {
        lg().set_edit_enabled(true);
        {
            std::lock_guard<std::mutex> lk(lg().logger_lock);
            // Written into the edit copy directly, under the lock, to hand the apply a count it
            // has to reject by itself.
            lg().edit_disk.partition_count = count;
        }
        EXPECT_FALSE(lg().apply_disk_layout()) << int(count);
        EXPECT_EQ(lg().message.text, s.tr(qm_gui_txt::failed_to_apply_disk_config));
        lg().message = {};
        lg().set_edit_enabled(false);
    }
    // Covers both rounds, as the trace is never reset.
    EXPECT_TRUE(trace("logger code=1 ").empty());
}

// Uses no fixture: the workbench has no session and no emulator runs, so each refusal has to come
// from the panel alone, at once and without starting a worker.
TEST(ConfigTransferClosed, EveryStartWithoutASessionIsRefused) {
    ui_workbench wb(nullptr);
    ui_logger& lg = *wb.logger;
    const std::string invalid = qm_gui_tr(qm_gui_txt::device_handle_is_invalid, lg.language());
    const std::function<void()> starts[] = {[&] { lg.start_config_upload(); },
                                            [&] { lg.start_config_download(); },
                                            [&] { EXPECT_FALSE(lg.send_config_command(0)); }};
    for (const auto& start : starts) {
        // Reset for each entry, so that every start has to raise its own message.
        lg.message = {};
        start();
        EXPECT_TRUE(lg.message.open_request);
        EXPECT_EQ(lg.message.text, invalid);
        EXPECT_FALSE(lg.config_busy());
        EXPECT_FALSE(lg.progress.open);
        EXPECT_FALSE(lg.config_thread.joinable());
    }
}
