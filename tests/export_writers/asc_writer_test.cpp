/*
 * Checks the ASC export from single lines up to whole files. Records built by the helpers go
 * through the line formatters and are compared with exact text, then through the sanitiser and the
 * line writer. The file tests open a stream from a job, write lines, close it and look at the
 * result, including paths that can't be opened and a file that hits a size limit. The last test
 * has python-can read a random file back, as a judge independent of the formatters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "export/asc_writer.h"
#include "frames.h"
#include "test_support.h"
#include "qm_os/process.h"
#include "qm_os/resources.h"

using namespace qm_logger;
using namespace export_test;

namespace {

// In microseconds, so 5000 s. Being far from zero, it shows up in the output if a formatter
// forgets to subtract it.
constexpr uint64_t kFirst = 5'000'000'000ull;  // device clock of the job's first frame

// The expected data part of a line, with a space before each byte: hex_run(3, 0x10) gives " 10 11
// 12". Values wrap after FF.
std::string hex_run(size_t n, uint8_t start = 0) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", static_cast<uint8_t>(start + i));
        s += buf;
    }
    return s;
}

// Fills all 64 bytes whatever the DLC says, so a formatter that writes too many bytes prints
// visible extra values instead of zeros.
can_frame_record filled(can_frame_record f, uint8_t start = 0) {
    for (size_t i = 0; i < 64; ++i) f.data[i] = static_cast<uint8_t>(start + i);
    return f;
}

}  // namespace

TEST(AscLines, CanClassicAndFd) {
    struct row {
        can_frame_record frame;
        uint64_t base;
        std::string line;
    };
    // In the flags, 1 means Tx, 2 remote and 4 an extended id, written with an x. In the last
    // argument, 1 marks CAN FD, and 2 and 4 become the two digits after the id. Channels are
    // written one higher than stored, so 254 becomes 255. A DLC above 15 on CAN FD counts as 15:
    // 200 gives digit F and 64 bytes.
    const row rows[] = {
        {can_frame(kFirst + 1'250'000, 0, 0x1A0, 0, 3, {0x01, 0xA2, 0xFF}), 0,
         "1.250000 1 1A0 Rx d 3 01 A2 FF"},
        {can_frame(kFirst + 1'250'000, 1, 0x18FF1234, 0x07, 8, {1, 2, 3}), 0, "1.250000 2 18FF1234x Tx r 8"},
        // DLC beyond 8 on a classic frame: eight bytes.
        {filled(can_frame(kFirst, 0, 0x7FF, 0, 12)), 0, "0.000000 1 7FF Rx d 8" + hex_run(8)},
        {can_frame(kFirst + 5, 0, 0, 0, 0), 0, "0.000005 1 0 Rx d 0"},
        {filled(can_frame(kFirst + 10'000, 1, 0x123, 0x01, 9, {}, 0x03), 0x00), 0,
         "0.010000 CANFD 2 Tx 123   1 0 9 12" + hex_run(12) + " 0 0 0 0 0 0 0 0"},
        // DLC 15: digit F, 64 bytes; the remote flag means nothing on CAN FD.
        {filled(can_frame(kFirst + 2, 2, 0x1FF, 0x06, 15, {}, 0x05), 0x10), 0,
         "0.000002 CANFD 3 Rx 1FFx   0 1 F 64" + hex_run(64, 0x10) + " 0 0 0 0 0 0 0 0"},
        {filled(can_frame(kFirst, 0, 0x10, 0, 200, {}, 0x01)), 0,
         "0.000000 CANFD 1 Rx 10   0 0 F 64" + hex_run(64) + " 0 0 0 0 0 0 0 0"},
        {can_frame(kFirst, 254, 0x10, 0, 0, {}, 0x01), 0,
         "0.000000 CANFD 255 Rx 10   0 0 0 0 0 0 0 0 0 0 0 0"},
        // Time: base offset added; a frame before the first one gets the base offset alone.
        {can_frame(kFirst + 1, 0, 1, 0, 0), 123'456, "0.123457 1 1 Rx d 0"},
        {can_frame(kFirst - 99, 0, 1, 0, 0), 123'456, "0.123456 1 1 Rx d 0"},
        {can_frame(kFirst + 3'600'000'000ull, 0, 1, 0, 0), 999'999, "3600.999999 1 1 Rx d 0"},
    };
    for (const row& r : rows) EXPECT_EQ(asc_can_line(r.frame, kFirst, r.base), r.line);
}

TEST(AscLines, LinGpsEthernet) {
    // Unlike CAN, the LIN channel is written as stored, without adding one.
    EXPECT_EQ(asc_lin_line(lin_frame(kFirst + 3'000'000, 0, 0x3C, 2, {0x0F, 0xA0}), kFirst, 0),
              "3.000000 LIN 0 3C DLC=2 DATA=0F A0");
    EXPECT_EQ(asc_lin_line(lin_frame(kFirst, 3, 0x01, 0), kFirst, 0), "0.000000 LIN 3 1 DLC=0 DATA=");
    // The stored DLC is written as it is, the data stop at eight bytes.
    EXPECT_EQ(asc_lin_line(lin_frame(kFirst, 1, 0x3F, 12, {1, 2, 3, 4, 5, 6, 7, 8}), kFirst, 0),
              "0.000000 LIN 1 3F DLC=12 DATA=01 02 03 04 05 06 07 08");

    // The offset of 7 is added to 500,000 microseconds, giving 0.500007. Digits such as 84.400002
    // come from printing a single-precision value with six decimals.
    EXPECT_EQ(asc_gps_line(gps_fix(kFirst + 500'000), kFirst, 7),
              "0.500007 GPS DATE=230394 UTC=123519 CH=2 VALID=1 LAT_DM=4807.038086 NS=78 "
              "LON_DM=1131.000000 EW=69 SPEED_KMH=18.520000 DIRECT=84.400002 ALTITUDE=545.400024 SAT=8");
    gps_record none{};
    none.timestamp = kFirst;
    EXPECT_EQ(asc_gps_line(none, kFirst, 0),
              "0.000000 GPS DATE=0 UTC=0 CH=0 VALID=0 LAT_DM=0.000000 NS=0 LON_DM=0.000000 EW=0 "
              "SPEED_KMH=0.000000 DIRECT=0.000000 ALTITUDE=0.000000 SAT=0");

    auto empty = eth_record(kFirst + 1, 0);
    EXPECT_EQ(asc_eth_line(empty.data(), empty.size(), kFirst, 0), "0.000001 ETH LEN=0 DATA=");
    // The helper's bytes go up in steps of 7 and wrap at 256, so FD is followed by 04 and 0B.
    auto three = eth_record(kFirst, 3, 0xFD);
    EXPECT_EQ(asc_eth_line(three.data(), three.size(), kFirst, 0), "0.000000 ETH LEN=3 DATA=FD 04 0B");
    // A length field beyond the record's 1612 bytes is cut there; a short record is read only
    // as far as it goes.
    auto big = eth_record(kFirst, 1612);
    const uint16_t lie = 9000;
    // The length field sits at offset 32 and the data start at 34. A record cut to 36 bytes
    // therefore has two data bytes left, and one cut to 10 ends before its length field and counts
    // as empty.
    std::memcpy(big.data() + 32, &lie, 2);
    const std::string line = asc_eth_line(big.data(), big.size(), kFirst, 0);
    EXPECT_EQ(line.rfind("0.000000 ETH LEN=1612 DATA=00 07 0E", 0), 0u);
    // Three characters per byte, less the space that the first byte doesn't have: 1612 * 3 - 1 =
    // 4835.
    EXPECT_EQ(line.size(), std::string("0.000000 ETH LEN=1612 DATA=").size() + 1612 * 3 - 1);
    EXPECT_EQ(asc_eth_line(big.data(), 36, kFirst, 0), "0.000000 ETH LEN=2 DATA=00 07");
    EXPECT_EQ(asc_eth_line(big.data(), 10, kFirst, 0), "0.000000 ETH LEN=0 DATA=");

    // Every byte value, against the C library's own hexadecimal.
    auto every = eth_record(kFirst, 256);
    std::string expected = "0.000000 ETH LEN=256 DATA=";
    for (int b = 0; b < 256; ++b) {
        every[34 + b] = static_cast<uint8_t>(b);
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", b);
        expected += (b ? " " : "") + std::string(digits);
    }
    EXPECT_EQ(asc_eth_line(every.data(), every.size(), kFirst, 0), expected);
}

TEST(AscLines, TimesBeyondFourBillionSecondsStillHaveSixDecimals) {
    // More seconds than 32 bits can hold, so a formatter that narrows the seconds would print a
    // wrong number.
    const uint64_t t = 5'000'000'000'000'000ull;  // 5e9 s
    EXPECT_EQ(asc_can_line(can_frame(kFirst + t, 0, 1, 0, 0), kFirst, 0), "5000000000.000000 1 1 Rx d 0");
}

TEST(AscLines, SanitisingReplacesControlBytesButKeepsTab) {
    // The literal is split after \x01 because the b that follows would otherwise be read as
    // another hex digit. The explicit length of 9 covers the bytes up to \x1f; the two UTF-8 bytes
    // added after it must come through unchanged.
    std::string line = std::string(
                           "a\x01"
                           "b\tc\x7f\r\n\x1f",
                           9) +
                       "\xc3\xa9";
    sanitize_asc_line(line);
    EXPECT_EQ(line, "a?b\tc????\xc3\xa9");
    std::ostringstream out;
    // A line break inside the text must not split the line, so it is replaced before the CR LF is
    // added.
    std::string raw = "x\ny";
    EXPECT_TRUE(write_asc_line(out, raw));
    EXPECT_EQ(out.str(), "x?y\r\n");
}

// Lines are checked in blocks of 16 and 8 bytes and then byte by byte: a byte of each kind at
// every position of every length up to several blocks, and every byte value in one line.
TEST(AscLines, SanitisingFindsControlBytesAtEveryPositionOfLongLines) {
    // A plain byte-by-byte reference for the block-wise code. The cast matters where char is
    // signed: 0x80 would be negative there and pass for a control byte.
    auto expected_of = [](std::string line) {
        for (char& c : line) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && b != '\t') || b == 0x7F) c = '?';
        }
        return line;
    };
    // Collects failures as length/position/byte, so one report shows their pattern instead of
    // thousands of separate messages.
    std::string wrong;
    for (size_t length = 1; length <= 70; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (const char c : {'\x00', '\x1f', '\x7f', '\t', ' ', '\x80', '\xa0'}) {
                std::string line(length, 'A');
                line[at] = c;
                const std::string expected = expected_of(line);
                sanitize_asc_line(line);
                if (line != expected)
                    wrong += std::to_string(length) + "/" + std::to_string(at) + "/" + std::to_string(int(c)) + " ";
            }
        }
    }
    EXPECT_EQ(wrong, "");
    // Seven filler bytes in front shift the values off the block boundaries, and the length of 263
    // leaves a tail for the byte-wise end.
    std::string every(256 + 7, 'x');
    for (int b = 0; b < 256; ++b) every[7 + b] = static_cast<char>(b);
    const std::string expected = expected_of(every);
    sanitize_asc_line(every);
    EXPECT_EQ(every, expected);
}

TEST(AscFile, HeaderAndLinesEndWithCrLf) {
    temp_dir dir;
    logger_export_job_t job;
    job.output_path = (dir / "out.asc").wstring();
    job.format = export_format_asc;
    // 1704442029 s is 2024-01-05 08:07:09 UTC, and the header writes it without leading zeros. The
    // remaining 654321 microseconds are passed as the base offset, so the first frame stands at
    // 0.654321.
    job.info.create_time_us = 1704442029'654321ull;
    job.base_offset_us = 654321;
    auto stream = open_asc(job);
    ASSERT_TRUE(stream);
    std::string l1 = asc_can_line(can_frame(kFirst, 0, 0x1A0, 0, 1, {0xAB}), kFirst, job.base_offset_us);
    std::string l2 = asc_lin_line(lin_frame(kFirst + 1, 0, 0x3C, 1, {0x0F}), kFirst, job.base_offset_us);
    ASSERT_TRUE(write_asc_line(*stream, l1));
    ASSERT_TRUE(write_asc_line(*stream, l2));
    stream->close();
    // Checked after the close, since buffered data may reach the disk only then.
    ASSERT_FALSE(stream->fail());
    EXPECT_EQ(read_text(dir / "out.asc"),
              "date 2024/1/5/ 8:7:9\r\nbase hex timestamps absolute\r\n"
              "0.654321 1 1A0 Rx d 1 AB\r\n0.654322 LIN 0 3C DLC=1 DATA=0F\r\n");
}

TEST(AscFile, UncreatableOutputFails) {
    temp_dir dir;
    logger_export_job_t job;
    // The parent directory doesn't exist, and opening must fail instead of creating it.
    job.output_path = (dir / "missing" / "out.asc").wstring();
    EXPECT_FALSE(open_asc(job));
    job.output_path = dir.path().wstring();  // a directory
    EXPECT_FALSE(open_asc(job));
    job.output_path.clear();
    EXPECT_FALSE(open_asc(job));
    job.output_path = (dir / "bad").wstring() + wchar_t(0xD800);  // no UTF-8 form
    EXPECT_FALSE(open_asc(job));
}

TEST(AscFile, Utf8PathIsUsedAsIs) {
    temp_dir dir;
    logger_export_job_t job;
    job.output_path = dir.path().wstring() + L"/\u6d4b\u8bd5_\u00e9.asc";
    ASSERT_TRUE(open_asc(job));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(u8"\u6d4b\u8bd5_\u00e9.asc")));
}

// With a file-size limit the stream goes bad on a later write or at the close: never a silent
// success with a truncated file.
TEST(AscFile, DiskFullIsReported) {
    temp_dir dir;
    const std::filesystem::path path = dir / "full.asc";
    // The size limit applies to a whole process, so it is set in a child, and the result comes
    // back as the exit code.
    const qm_os::exit_status status = qm_os::run_in_child([&] {
        const qm_os::scoped_file_size_limit limit(64 * 1024);
        logger_export_job_t job;
        job.output_path = path.wstring();
        auto stream = open_asc(job);
        if (!stream) return 3;
        bool write_failed = false;
        // A line here takes 47 bytes with its CR LF, so the 64 KiB limit is reached after about
        // 1,400 lines, well before the loop ends.
        for (int i = 0; i < 10000 && !write_failed; ++i) {
            std::string line = asc_can_line(can_frame(kFirst + i, 0, 0x100, 0, 8), kFirst, 0);
            write_failed = !write_asc_line(*stream, line);
        }
        stream->close();
        return write_failed ? 0 : (stream->fail() ? 1 : 2);
    });
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "1: only the close saw it, 2: never seen, 3: open failed";
}

TEST(AscFile, PythonCanReadsClassicAndFdLinesBack) {
    if (!python_can_available()) GTEST_SKIP() << "python3-can is not installed";
    temp_dir dir;
    logger_export_job_t job;
    job.output_path = (dir / "round.asc").wstring();
    job.info.create_time_us = 1704442029'000042ull;
    job.base_offset_us = 42;
    auto stream = open_asc(job);
    ASSERT_TRUE(stream);

    // A fixed seed gives the same frames on each run, so a mismatch can be reproduced.
    std::mt19937 rng(11);
    std::vector<std::string> expected;
    uint64_t t = kFirst;
    for (int i = 0; i < 3000; ++i) {
        // The step can be 0, so neighbouring frames may share a timestamp.
        t += rng() % 5000;
        can_frame_record f{};
        f.timestamp = t;
        f.channel = static_cast<uint8_t>(rng() % 12);
        const bool ext = rng() % 3 == 0;
        // Extended ids span 29 bits, standard ids 11.
        f.id = ext ? rng() % 0x20000000u : rng() % 0x800u;
        const bool fd = rng() % 4 == 0;
        const bool remote = !fd && rng() % 10 == 0;
        f.flags = static_cast<uint8_t>((rng() % 2) | (remote ? 2 : 0) | (ext ? 4 : 0));
        // Bit 0 marks CAN FD and the random part fills bits 1 and 2, so the value is 1, 3, 5 or 7.
        f.fd_flags = fd ? static_cast<uint8_t>(1 | (rng() % 4) << 1) : 0;
        f.dlc = static_cast<uint8_t>(fd ? rng() % 16 : rng() % 9);
        // The number of data bytes, which on CAN FD differs from the DLC: 9 stands for 12 bytes
        // and 15 for 64. Remote frames carry none.
        const size_t n = fd ? can_fd_dlc_length(f.dlc) : (remote ? 0 : f.dlc);
        for (size_t k = 0; k < n; ++k) f.data[k] = static_cast<uint8_t>(rng());
        std::string line = asc_can_line(f, kFirst, job.base_offset_us);
        ASSERT_TRUE(write_asc_line(*stream, line));
        // Interleave the lines of our own forms; the reader must pass over them.
        if (i % 100 == 0) {
            std::string lin = asc_lin_line(lin_frame(t, 0, 0x10, 1, {1}), kFirst, 42);
            ASSERT_TRUE(write_asc_line(*stream, lin));
        }
        char buf[512];
        std::string data;
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(buf, sizeof buf, "%02X", f.data[k]);
            data += buf;
        }
        // python-can's reader takes a CAN FD line with data length 0 for a remote frame; CAN FD
        // has no remote frames and the line's flags field says none, so only that reading differs.
        const bool read_as_remote = remote || (fd && n == 0);
        // The channel is expected as stored, because the reader takes off the one that the writer
        // added. A remote frame reports its DLC as length although no data follow.
        std::snprintf(buf, sizeof buf, "MSG %llu %d %X %d %d %d %d %d %d %zu ",
                      static_cast<unsigned long long>(42 + t - kFirst), f.channel, f.id, ext, read_as_remote,
                      fd, fd && (f.fd_flags & 2), fd && (f.fd_flags & 4), !(f.flags & 1),
                      fd ? n : static_cast<size_t>(f.dlc));
        expected.push_back(buf + data);
    }
    stream->close();
    ASSERT_FALSE(stream->fail());

    int status = 0;
    auto lines = python_can_dump("asc", dir / "round.asc", &status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines.back());
    // The extra line is the closing END line with the message count.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    // Stops at the first difference, since one lost frame would make the later ones differ too.
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "frame " << i;
    EXPECT_EQ(lines.back(), "END " + std::to_string(expected.size()));
}
