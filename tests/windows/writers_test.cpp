// The export writers on Windows: files in folders with non-ASCII names, written through wide
// paths (ASC, PCAP) and the ANSI code page (BLF through libFramelog). Each file gets the lines
// python-can must read from it beside it ("<file>.expected"); the check that follows this
// program in ctest runs python-can on the files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/asc_writer.h"
#include "export/blf_output.h"
#include "export/pcap_writer.h"

using namespace qm_logger;

namespace {

// Device timestamp of the first frame. The writers receive it as their origin, so only distances
// from it matter: the second frame, at 90001500, lies 1500 us into the file.
constexpr uint64_t k_first = 90'000'000ull;
// The digits below the millisecond, 456, are there on purpose: the BLF test has to bring them back
// through base_offset_us.
constexpr uint64_t k_created = 1704442029'123456ull;  // 2024-01-05 08:07:09.123456 UTC

// The variable's bytes are taken as UTF-8. A path built from plain char would be decoded with the
// ANSI code page and damage non-ASCII folders. Unset gives an empty path, on which the tests are
// skipped.
std::filesystem::path out_dir() {
    const char* dir = std::getenv("QM_WINDOWS_WRITERS_OUT");
    return dir ? std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(dir)))
               : std::filesystem::path();
}

std::vector<can_frame_record> frames() {
    std::vector<can_frame_record> v;
    auto add = [&](uint64_t dt, uint8_t ch, uint32_t id, uint8_t flags, uint8_t fd_flags, uint8_t dlc) {
        can_frame_record f{};
        f.timestamp = k_first + dt;
        f.channel = ch;
        f.id = id;
        f.flags = flags;
        f.fd_flags = fd_flags;
        f.dlc = dlc;
        // The pattern depends on the frame's time and is cut to 8 bits, so neighbouring frames
        // differ: with dt 1500 (0x5DC) the first byte is 0x11 + 0x5DC = 0x5ED, stored as 0xED.
        for (size_t k = 0; k < 64; ++k) f.data[k] = static_cast<uint8_t>(0x11 * (k + 1) + dt);
        v.push_back(f);
    };
    add(0, 0, 0x123, 1, 0, 8);          // transmitted, standard id
    add(1500, 1, 0x1ABCDE0, 4, 0, 3);   // extended id
    add(2500, 2, 0x7FF, 2, 0, 4);       // remote request
    add(4000, 0, 0x321, 0, 1 | 2, 12);  // CAN FD with bit rate switch, 24 bytes
    return v;
}

// python_can_dump.py's line for a frame read back at `time_us`.
std::string expected_line(const can_frame_record& f, uint64_t time_us) {
    const bool fd = f.fd_flags & 1;
    // CAN FD has no remote frames, so the remote bit counts for classic frames alone.
    const bool remote = !fd && (f.flags & 2);
    // Bytes of data to print, which is not always the DLC: FD code 12 means 24 bytes, and a remote
    // request with DLC 4 carries none.
    const size_t n = fd ? can_fd_dlc_length(f.dlc) : (remote ? 0 : f.dlc);
    char buf[256];
    // The second frame in the ASC test gives "MSG 1542 1 1ABCDE0 1 0 0 0 0 1 3 EDFE0F". The flags
    // are extended, remote, FD, bit rate switch, error state and received; a remote frame still
    // prints its DLC as the length.
    std::snprintf(buf, sizeof buf, "MSG %llu %d %X %d %d %d %d %d %d %zu ",
                  static_cast<unsigned long long>(time_us), f.channel, f.id, (f.flags & 4) != 0, remote, fd,
                  fd && (f.fd_flags & 2), fd && (f.fd_flags & 4), !(f.flags & 1),
                  fd ? n : static_cast<size_t>(f.dlc));
    std::string line = buf;
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%02X", f.data[k]);
        line += buf;
    }
    return line;
}

void write_expected(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    // concat keeps the original extension, giving "x.asc.expected". Binary mode keeps the line
    // ends as a bare line feed on Windows too.
    std::ofstream out(std::filesystem::path(file).concat(".expected"), std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
    ASSERT_TRUE(out.good());
}

// A skip in SetUp keeps the test body from running, so the bodies can rely on a non-empty output
// folder.
class windows_writers : public ::testing::Test {
protected:
    void SetUp() override {
        if (out_dir().empty()) GTEST_SKIP() << "QM_WINDOWS_WRITERS_OUT is not set";
    }
    // Empties the folder before the test, not after it, because the files must outlive the program
    // for the check that follows.
    static std::filesystem::path folder(const std::u8string& name) {
        const auto dir = out_dir() / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }
};

}  // namespace

TEST_F(windows_writers, AscThroughAWidePathWithChineseCharacters) {
    const auto path = folder(u8"导出 Grüße") / u8"日志 01.asc";
    logger_export_job_t job;
    job.output_path = path.wstring();
    job.format = export_format_asc;
    job.info.create_time_us = 1704442029'000042ull;
    // The creation time's part below the millisecond. Expected times start from it: the second
    // frame is due at 42 + 1500 = 1542 us.
    job.base_offset_us = 42;
    auto stream = open_asc(job);
    ASSERT_TRUE(stream);
    std::vector<std::string> expected;
    for (const auto& f : frames()) {
        std::string line = asc_can_line(f, k_first, job.base_offset_us);
        ASSERT_TRUE(write_asc_line(*stream, line));
        expected.push_back(expected_line(f, 42 + f.timestamp - k_first));
    }
    // Closing first flushes what is still buffered, so that a late write error shows in fail().
    stream->close();
    ASSERT_FALSE(stream->fail());
    expected.push_back("END " + std::to_string(frames().size()));
    write_expected(path, expected);
}

TEST_F(windows_writers, BlfThroughTheAnsiCodePage) {
    const auto path = folder(u8"Exporte Grüße") / u8"Messung ä.blf";
    logger_export_job_t job;
    job.output_path = path.wstring();
    job.info.create_time_us = k_created;
    job.base_offset_us = k_created % 1000;
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    std::vector<std::string> expected;
    char header[128];
    const uint64_t last = k_created + (frames().back().timestamp - k_first);
    // Header times are cut to whole milliseconds by the integer division: start .123456 becomes
    // .123000 and the last frame's .127456 becomes .127000. The frame lines below keep their
    // microseconds.
    std::snprintf(header, sizeof header, "HEADER %zu %.6f %.6f", frames().size(), (k_created / 1000) / 1e3,
                  (last / 1000) / 1e3);
    expected.push_back(header);
    for (const auto& f : frames()) {
        ASSERT_TRUE(write_blf_can(h, f, k_first, job.base_offset_us));
        expected.push_back(expected_line(f, k_created + (f.timestamp - k_first)));
    }
    ASSERT_TRUE(end_blf(h));
    expected.push_back("END " + std::to_string(frames().size()));
    write_expected(path, expected);
}

// A name the ANSI code page cannot hold cannot reach the library: no file, a failed start.
TEST_F(windows_writers, BlfPathOutsideTheAnsiCodePageFailsToOpen) {
    if (GetACP() != 1252) GTEST_SKIP() << "needs a code page without Chinese characters";
    const auto dir = folder(u8"导出 BLF");
    logger_export_job_t job;
    job.output_path = (dir / u8"中文.blf").wstring();
    job.info.create_time_us = k_created;
    // Handle 0 is the failure value; the empty folder then proves that no file under a substituted
    // name was left behind.
    EXPECT_EQ(open_blf(job), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(windows_writers, PcapBesideABlfInAChineseFolder) {
    const auto dir = folder(u8"导出 PCAP");
    logger_export_job_t job;
    job.output_path = (dir / u8"以太网.blf").wstring();
    std::wstring pcap_path;
    std::ofstream pcap_stream;
    // A raw Ethernet record as bytes: timestamp at offset 8, length at 32, data from 34.
    std::vector<uint8_t> record(1648, 0);
    const uint64_t t = k_first;
    const uint16_t length = 60;
    std::memcpy(record.data() + 8, &t, 8);
    std::memcpy(record.data() + 32, &length, 2);
    for (int i = 0; i < 60; ++i) record[34 + i] = static_cast<uint8_t>(i);
    // Path and stream go in empty, so this first frame has to get the file opened.
    ASSERT_TRUE(write_pcap_frame(pcap_path, pcap_stream, job, record.data(), record.size(), k_first));
    ASSERT_TRUE(close_pcap(pcap_path, pcap_stream));
    const auto file = dir / u8"以太网.eth.pcap";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The 24-byte PCAP file header, one 16-byte packet header and the 60 data bytes: 100 in all.
    EXPECT_EQ(std::filesystem::file_size(file), 24u + 16u + 60u);
}
