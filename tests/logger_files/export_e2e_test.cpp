// End to end against the logger emulator, through the workbench objects: search, select,
// export to ASC and BLF (with PCAP), then every frame checked against the emulator's own
// deterministic content with readers we did not write.
#include <pcap/pcap.h>

#include <cinttypes>
#include <ctime>
#include <regex>

#include "emulator_session.h"
#include "qm_gui/text_logger.h"
#include "qm_os/local_time.h"

using namespace files_test;
using namespace qm_logger;

namespace {

std::string hex2(uint8_t b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Six decimals keep whole microseconds when the value is in seconds.
std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Up to 8 the DLC is the byte count; above that it is a code, so 9 means 12 bytes and 13 means 32.
// The bound check keeps an out-of-range code from reading past the table.
size_t fd_length(uint8_t dlc) {
    static const size_t t[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return dlc < 16 ? t[dlc] : 64;
}

// Only the member that matches the kind holds the frame, so the time must be read through it;
// Ethernet, kind 4, takes the default branch.
uint64_t frame_time(const qm_emu::gen_frame& f) {
    switch (f.kind) {
    case 1: return f.can.timestamp;
    case 2: return f.lin.timestamp;
    case 3: return f.gps.timestamp;
    default: return f.eth.timestamp;
    }
}

// The ASC line of one generated frame, built from the text rules alone.
std::string expected_asc_line(const qm_emu::gen_frame& f, uint64_t first, uint64_t base) {
    const uint64_t t = frame_time(f);
    // Times are moved so that the first frame lands on base. With first 1000, base 250000 and t
    // 1500 the result is 250500, printed as 0.250500. A frame earlier than the first is held at
    // base, since the unsigned subtraction would wrap.
    const uint64_t T = t >= first ? base + (t - first) : base;
    std::string s = fixed6(static_cast<double>(T) / 1e6);
    char buf[128];
    if (f.kind == 1) {
        const can_frame_record& c = f.can;
        // An extended identifier is marked with a trailing "x", so 0x123 is written as 123 or
        // 123x.
        std::snprintf(buf, sizeof buf, "%X%s", c.id, (c.flags & 4) ? "x" : "");
        const std::string id = buf;
        const char* dir = (c.flags & 1) ? "Tx" : "Rx";
        if (c.fd_flags & 1) {
            const size_t n = fd_length(c.dlc);
            // Channels are stored from 0 and written from 1. The DLC code is followed by the byte
            // count it stands for, so code 13 ends in "D 32".
            std::snprintf(buf, sizeof buf, " CANFD %d %s %s   %d %d %X %zu", c.channel + 1, dir, id.c_str(),
                          (c.fd_flags >> 1) & 1, (c.fd_flags >> 2) & 1, c.dlc & 0xF, n);
            s += buf;
            for (size_t i = 0; i < n; ++i) s += " " + hex2(c.data[i]);
            s += " 0 0 0 0 0 0 0 0";
        } else {
            const bool remote = c.flags & 2;
            // A classic DLC above 8 still means 8 bytes. A remote frame states its length but has
            // no data bytes after it.
            const size_t n = std::min<size_t>(c.dlc, 8);
            std::snprintf(buf, sizeof buf, " %d %s %s %s %zu", c.channel + 1, id.c_str(), dir,
                          remote ? "r" : "d", n);
            s += buf;
            if (!remote)
                for (size_t i = 0; i < n; ++i) s += " " + hex2(c.data[i]);
        }
    } else if (f.kind == 2) {
        const lin_frame_record& l = f.lin;
        // Unlike the CAN lines, the LIN line writes the channel as stored, without adding 1.
        std::snprintf(buf, sizeof buf, " LIN %d %X DLC=%d DATA=", l.channel, l.id, l.dlc);
        s += buf;
        for (size_t i = 0; i < std::min<size_t>(l.dlc, 8); ++i) s += (i ? " " : "") + hex2(l.data[i]);
    } else if (f.kind == 3) {
        const gps_record& g = f.gps;
        // Knots become km/h in a float; a double could round differently in the six decimals
        // printed below.
        const float kmh = g.speed_knots * 1.852f;
        // One byte carries two fields: 0x21 gives CH=2 and VALID=1. NS and EW are written as
        // character codes, so 'N' appears as 78.
        s += " GPS DATE=" + std::to_string(g.utc_date) + " UTC=" + std::to_string(g.utc_time) +
             " CH=" + std::to_string(g.channel_validity >> 4) +
             " VALID=" + std::to_string(g.channel_validity & 0xF) + " LAT_DM=" + fixed6(g.latitude) +
             " NS=" + std::to_string(g.ns) + " LON_DM=" + fixed6(g.longitude) +
             " EW=" + std::to_string(g.ew) + " SPEED_KMH=" + fixed6(kmh) + " DIRECT=" + fixed6(g.course) +
             " ALTITUDE=" + fixed6(g.altitude) + " SAT=" + std::to_string(g.satellites);
    } else {
        // The stored frame may be longer, but the export keeps at most 1612 bytes and LEN gives
        // the cut length: a 2000-byte frame is written as LEN=1612.
        const size_t n = std::min<size_t>(f.eth.length, 1612);
        s += " ETH LEN=" + std::to_string(n) + " DATA=";
        for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + hex2(f.eth.data[i]);
    }
    return s;
}

// Regenerates a stored file from its recipe, which gives the expected content without asking the
// device. next() refills the same frame object, so each result is copied into the list.
std::vector<qm_emu::gen_frame> frames_of(const qm_emu::file_recipe& recipe) {
    std::vector<qm_emu::gen_frame> out;
    qm_emu::frame_generator g(recipe);
    auto f = std::make_unique<qm_emu::gen_frame>();
    while (g.next(*f)) out.push_back(*f);
    return out;
}

// python-can's view of a BLF file: one "MSG ..." line per CAN or CAN FD message.
std::vector<std::string> python_can_messages(const std::filesystem::path& blf) {
    return qm_test::python_can_dump("blf", blf);
}

// Builds the line that the python-can dump should print for one frame. Here the channel stays
// zero-based, unlike in the ASC line. Remote applies only to classic frames, and such a frame
// keeps its DLC while its data stays empty.
std::string expected_msg_line(const can_frame_record& f, uint64_t absolute_us) {
    const bool fd = f.fd_flags & 1;
    const bool remote = !fd && (f.flags & 2);
    const size_t n = fd ? fd_length(f.dlc) : (remote ? 0 : std::min<size_t>(f.dlc, 8));
    std::string data;
    for (size_t k = 0; k < n; ++k) data += hex2(f.data[k]);
    char buf[256];
    // The last number is the byte count for CAN FD but the raw DLC for a classic frame. The format
    // ends in a space, so a frame without data leaves that space at the end of the line.
    std::snprintf(buf, sizeof buf, "MSG %" PRIu64 " %d %X %d %d %d %d %d %d %zu ", absolute_us, f.channel,
                  f.id, (f.flags & 4) != 0, remote, fd, fd && (f.fd_flags & 2), fd && (f.fd_flags & 4),
                  !(f.flags & 1), fd ? n : static_cast<size_t>(f.dlc));
    return buf + data;
}

// Each test gets its own emulator and its own open session. `content` both sets the emulator's
// options and later predicts its files, so a test that changes it after SetUp would compare
// against the wrong frames.
class ExportE2E : public ::testing::Test {
protected:
    void SetUp() override {
        emu = std::make_unique<emulator>(content.args());
        ASSERT_GT(emu->port(), 0);
        ASSERT_TRUE(s.open({emu->endpoint()}));
    }
    // The workbench goes first, while the emulator and the output directory still exist; left to
    // the member destructors, it would go only after `out`.
    void TearDown() override { s.wb.reset(); }

    emu_content content;
    std::unique_ptr<emulator> emu;
    session s;
    temp_dir out;
};

TEST_F(ExportE2E, three_files_to_asc_and_blf_arrive_complete_and_in_order) {
    ASSERT_TRUE(s.search(0));
    const auto listed = s.files();
    ASSERT_EQ(listed.size(), 3u);
    // The rows stay selected for all three exports of this test; none of them selects again.
    s.select({0, 1, 2});
    const std::string completed = s.completed_in(out.path());

    // ASC: every line equals the line computed from the emulator's frames.
    ASSERT_EQ(s.export_selected(1, out.path()), completed);
    for (const file_entry& e : listed) {
        const std::string name = format_utc_micros_for_file(e.info.create_time_us) + "_CAN (FD).asc";
        SCOPED_TRACE(name);
        const auto lines = read_lines(out / name);
        const auto frames = frames_of(content.spec_of(e.info));
        // Checked before the lines are compared: a count that differs from the device's own shows
        // that the recipe does not describe this file.
        ASSERT_EQ(frames.size(), e.info.message_count);
        ASSERT_EQ(lines.size(), frames.size() + 2);
        EXPECT_EQ(lines[0], "date " + format_utc_micros(e.info.create_time_us));
        EXPECT_EQ(lines[1], "base hex timestamps absolute");
        const uint64_t first = frame_time(frames[0]);
        // ASC times start at the part of the creation time below one second. A file created at
        // 9.250000 s past the minute has its first frame at 0.250000.
        const uint64_t base = e.info.create_time_us % 1000000;
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(lines[i + 2], expected_asc_line(frames[i], first, base)) << "frame " << i;
    }

    // BLF: python-can reads back every CAN and CAN FD frame; libpcap every Ethernet frame.
    ASSERT_EQ(s.export_selected(0, out.path()), completed);
    for (const file_entry& e : listed) {
        const std::string stem = format_utc_micros_for_file(e.info.create_time_us) + "_CAN (FD)";
        SCOPED_TRACE(stem);
        const auto frames = frames_of(content.spec_of(e.info));
        const uint64_t first = frame_time(frames[0]);
        // Here the offset is only the part below one millisecond: a creation time ending in 250123
        // microseconds gives 123. It is used for the PCAP times below; the python-can lines use
        // absolute times instead.
        const uint64_t base = e.info.create_time_us % 1000;
        std::vector<std::string> want;
        for (const auto& f : frames)
            if (f.kind == 1)
                want.push_back(expected_msg_line(f.can, e.info.create_time_us + (f.can.timestamp - first)));
        // Without python-can only this block is skipped; the PCAP check below still runs.
        if (python_can_available()) {
            auto got = python_can_messages(out / (stem + ".blf"));
            ASSERT_GE(got.size(), 2u);
            // The dump closes with the number of messages it read, which must equal the number of
            // CAN frames generated.
            EXPECT_EQ(got.back(), "END " + std::to_string(want.size()));
            std::vector<std::string> msgs;
            for (const auto& l : got)
                if (l.rfind("MSG ", 0) == 0) msgs.push_back(l);
            ASSERT_EQ(msgs.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(msgs[i], want[i]) << "message " << i;
        }

        char err[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline((out / (stem + ".eth.pcap")).string().c_str(), err);
        ASSERT_NE(p, nullptr) << err;
        size_t k = 0;
        pcap_pkthdr* h;
        const u_char* bytes;
        // The capture is read in step with the generated frames, skipping the other kinds, so a
        // missing, extra or reordered packet shows up at its position k.
        for (const auto& f : frames) {
            if (f.kind != 4) continue;
            ASSERT_EQ(pcap_next_ex(p, &h, &bytes), 1) << "ethernet frame " << k;
            const uint64_t T = base + (f.eth.timestamp - first);
            const size_t n = std::min<size_t>(f.eth.length, 1612);
            // The time is split into seconds and microseconds: T = 1500123 becomes 1 and 500123.
            EXPECT_EQ(static_cast<uint64_t>(h->ts.tv_sec), T / 1000000);
            EXPECT_EQ(static_cast<uint64_t>(h->ts.tv_usec), T % 1000000);
            // The length must match before the memory comparison, which would otherwise read past
            // the captured bytes.
            ASSERT_EQ(h->caplen, n);
            ASSERT_EQ(std::memcmp(bytes, f.eth.data, n), 0) << "ethernet frame " << k;
            ++k;
        }
        // For a saved capture, -2 means the end of the file; one packet too many would return 1
        // instead.
        EXPECT_EQ(pcap_next_ex(p, &h, &bytes), -2);  // nothing more
        pcap_close(p);
        // Without this, a file with no Ethernet frames would pass the loop above unchecked.
        EXPECT_GT(k, 0u);
    }

    // Exporting again never overwrites: the names get "_1".
    ASSERT_EQ(s.export_selected(1, out.path()), completed);
    // The first ASC files are still in the folder, so the new export has to choose other names.
    EXPECT_TRUE(std::filesystem::exists(
        out / (format_utc_micros_for_file(listed[0].info.create_time_us) + "_CAN (FD)_1.asc")));
}

TEST_F(ExportE2E, delete_head_tail_all_refresh_and_an_empty_partition_sends_no_file_request) {
    log_capture log;
    ASSERT_TRUE(s.search(1));
    auto before = s.files();
    ASSERT_EQ(before.size(), 3u);

    // Deletes, then pumps until the list is fresh again. Both conditions are needed: before the
    // delete is answered no file request is running, so file_request_kind alone could be 0 while
    // the old list is still in place.
    auto delete_and_refresh = [&](int mode, uint8_t count) {
        s.logger().delete_mode = mode;
        s.logger().delete_count = count;
        s.logger().delete_files();
        // The answer starts a new search; wait until it has finished.
        return s.pump_until([&] {
            std::lock_guard<std::mutex> lk(s.logger().logger_lock);
            return !s.logger().delete_pending && s.logger().file_request_kind == 0;
        });
    };
    ASSERT_TRUE(delete_and_refresh(1, 1));  // head: the oldest goes
    auto after = s.files();
    ASSERT_EQ(after.size(), 2u);
    // The list runs from oldest to newest, so removing the head moves the former second file to
    // the front.
    EXPECT_EQ(after[0].info.create_time_us, before[1].info.create_time_us);
    EXPECT_EQ(after[1].info.create_time_us, before[2].info.create_time_us);

    ASSERT_TRUE(delete_and_refresh(2, 1));  // tail: the newest goes
    after = s.files();
    ASSERT_EQ(after.size(), 1u);
    // With the oldest and the newest gone, the middle one of the three remains.
    EXPECT_EQ(after[0].info.create_time_us, before[1].info.create_time_us);

    // Clearing the log makes the counts below cover this delete and its refresh alone. Mode 3
    // empties the partition although its count is 0.
    log.clear();
    ASSERT_TRUE(delete_and_refresh(3, 0));
    EXPECT_TRUE(s.files().empty());
    EXPECT_EQ(log.count("request file info: current partition reports zero files"), 1u);
    EXPECT_EQ(log.count("cmd request send: cmd=2"), 0u);

    // A search of the now empty partition ends at once.
    log.clear();
    ASSERT_TRUE(s.search(1));
    // One cmd=0 request is enough to learn that the partition has no files, so no cmd=2 request
    // follows it.
    EXPECT_EQ(log.count("cmd request send: cmd=0"), 1u);
    EXPECT_EQ(log.count("cmd request send: cmd=2"), 0u);
    EXPECT_TRUE(s.logger().message.text.empty());

    // A delete that is refused locally never reaches the device.
    s.logger().delete_mode = 1;
    // Head deletion with a count of 0 is invalid, in contrast to mode 3 above, and shows up as a
    // message in the panel's popup.
    s.logger().delete_count = 0;
    s.logger().delete_files();
    EXPECT_EQ(s.next_message(), s.tr(qm_gui_txt::invalid_delete_request));
}

TEST_F(ExportE2E, record_start_and_stop_show_in_the_status_line) {
    // Asks for the status on every turn and then tests the text. The text may still come from an
    // earlier answer, so the condition is retried until pump_until's 30 s limit runs out.
    auto poll_until = [&](const std::function<bool(const std::string&)>& ok) {
        return s.pump_until([&] {
            s.logger().request_runtime_status();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ok(s.logger().status_line_text());
        });
    };
    // The expected start includes the separator, so a longer state text that merely begins with
    // the same word does not match. rfind with position 0 tests for a prefix.
    const std::string idle = s.tr(qm_gui_txt::record_state) + ": " + s.tr(qm_gui_txt::idle) + " | ";
    ASSERT_TRUE(poll_until([&](const std::string& t) { return t.rfind(idle, 0) == 0; }));

    s.logger().request_record(true);
    const std::string rec = s.tr(qm_gui_txt::record_state) + ": " + s.tr(qm_gui_txt::record) + " | ";
    std::string line;
    ASSERT_TRUE(poll_until([&](const std::string& t) {
        // The text that met the condition is kept, so the checks below look at that same line and
        // not at a later one.
        line = t;
        return t.rfind(rec, 0) == 0;
    }));
    // Labels are matched loosely because they depend on the language; the values are not. A tail
    // such as "x: 00:00:12 | y: 1.50 MB | z: 29.8 GB" fits.
    const std::regex shape(
        ".* \\| .*: \\d\\d:\\d\\d:\\d\\d \\| .*: \\d+\\.\\d\\d [KMG]?B \\| .*: [0-9.]+ [KMG]?B");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    EXPECT_EQ(s.logger().device_activity(), activity_recording);

    // Export Start is refused while the logger records.
    ASSERT_TRUE(s.search(0));
    s.select({0});
    // Searching and selecting still work during a recording; only the export is turned down, and
    // its message arrives in place of the completion text.
    EXPECT_EQ(s.export_selected(1, out.path()), s.tr(qm_gui_txt::device_busy_stop_recording_export));

    s.logger().request_record(false);
    ASSERT_TRUE(poll_until([&](const std::string& t) {
        line = t;
        return t.rfind(idle, 0) == 0;
    }));
    // When idle, the recorded time has its label but no value, which leaves two spaces before the
    // separator.
    EXPECT_NE(line.find(s.tr(qm_gui_txt::recorded_time) + ":  | "), std::string::npos) << line;
}

TEST_F(ExportE2E, device_clock_set_and_read_back) {
    s.logger().set_device_clock();
    EXPECT_FALSE(s.logger().message.open_request);  // success shows nothing
    s.logger().request_device_clock();
    // Zero stands for "no answer yet", so the loop ends at the first nonzero value. The field is
    // read under the logger's lock.
    uint64_t clock = 0;
    ASSERT_TRUE(s.pump_until([&] {
        std::lock_guard<std::mutex> lk(s.logger().logger_lock);
        clock = s.logger().device_clock;
        return clock != 0;
    }));
    uint8_t b[8];
    std::memcpy(b, &clock, 8);
    // The year takes the top two bytes, low byte first: 2025 is 0x07E9, so b[6] is 0xE9 and b[7]
    // is 0x07. The month is in b[5], counted from 1.
    const int year = b[6] | b[7] << 8;
    const std::tm local = qm_os::local_time(std::time(nullptr)).value();
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Only year and month are
    // compared, so the seconds spent waiting for the answer do not matter.
    EXPECT_EQ(year, local.tm_year + 1900);
    EXPECT_EQ(b[5], local.tm_mon + 1);
}

// Live GPS every millisecond while hundreds of short exports run back to back: each file holds
// exactly the frames the logger stored, however the live fixes fall around the export starts
// and ends.
TEST(ExportLiveGps, hundreds_of_short_exports_hold_exactly_their_files) {
    emu_content content;
    content.frames = 25;
    emulator emu([&] {
        auto a = content.args();
        a.insert(a.end(), {"--files", "4", "--gps-interval-ms", "1"});
        return a;
    }());
    // Declared after the emulator, so the session is destroyed before the process it talks to.
    session s;
    ASSERT_TRUE(s.open({emu.endpoint()}));
    log_capture quiet;  // thousands of lines that would only slow the run
    ASSERT_TRUE(s.search(0));
    const auto listed = s.files();
    ASSERT_EQ(listed.size(), 4u);
    // The expected lines are computed once, before the rounds, since the stored files do not
    // change between exports.
    std::vector<std::vector<std::string>> want;
    for (const file_entry& e : listed) {
        const auto frames = frames_of(content.spec_of(e.info));
        std::vector<std::string> lines{"date " + format_utc_micros(e.info.create_time_us),
                                       "base hex timestamps absolute"};
        for (const auto& f : frames)
            lines.push_back(expected_asc_line(f, frame_time(frames[0]), e.info.create_time_us % 1000000));
        want.push_back(std::move(lines));
    }
    temp_dir out;
    const std::string completed = s.completed_in(out.path());
    // 75 rounds of four files make 300 exports.
    for (int round = 0; round < 75; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        s.select({0, 1, 2, 3});
        ASSERT_EQ(s.export_selected(1, out.path()), completed);
        for (size_t i = 0; i < listed.size(); ++i) {
            const auto path =
                out / (format_utc_micros_for_file(listed[i].info.create_time_us) + "_CAN (FD).asc");
            // Whole files are compared, so a single live GPS line that slipped in, or a stored
            // frame that was lost, fails the round.
            ASSERT_EQ(read_lines(path), want[i]) << "file " << i;
            // The file must go before the next round; otherwise that export would be named with
            // "_1" and this path would still hold the old result.
            std::filesystem::remove(path);
        }
    }
}

TEST(ExportDir, beside_the_executable_and_kept) {
    // No emulator is needed here: the session object is created but never opened.
    auto api = std::make_shared<logger_session>(nullptr);
    ui_logger lg(api);
    lg.ensure_export_dir();
    EXPECT_EQ(std::filesystem::path(lg.export_dir), exe_dir() / "Logger");
    EXPECT_TRUE(std::filesystem::is_directory(exe_dir() / "Logger"));
    // The chosen folder need not exist; the second call must neither replace it nor fall back to
    // the default.
    lg.export_dir = L"/elsewhere";
    lg.ensure_export_dir();  // once set it stays
    EXPECT_EQ(lg.export_dir, L"/elsewhere");
    // Without a session handle the clock cannot be set.
    lg.set_device_clock();
    EXPECT_EQ(lg.message.text, qm_gui_tr(qm_gui_txt::device_handle_is_invalid, lg.language()));
}

}  // namespace
