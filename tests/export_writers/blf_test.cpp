/*
 * Exercises BLF export from two sides: the conversion of device frames into BLF records, and
 * complete files written to a temporary directory. File tests create a job, open a handle, write
 * frames with the same first-frame time and base offset, and in most cases end the handle before
 * reading the file back. The bytes are then decoded by a parser used in these tests, and in some
 * tests also by python-can or tshark when installed. Failure tests run the writer in a child
 * process, so that an abrupt death or a file-size limit does not touch the test runner. Random
 * mixes keep their own write order, which is what the decoded objects are compared with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "blf_reader.h"
#include "export/asc_writer.h"
#include "export/blf_output.h"
#include "frames.h"
#include "test_support.h"
#include "qm_os/process.h"
#include "qm_os/resources.h"
#include "qm_os/sleep.h"

using namespace qm_logger;
using namespace export_test;

namespace {

// Device time of the first frame, in microseconds. The writers get it with each frame and store
// the distance from it, so a nonzero value exposes code that stores the raw device time instead.
constexpr uint64_t kFirst = 90'000'000ull;
// 2024-01-05 08:07:09.123456 UTC: the BLF start is .123, the sub-millisecond 456 µs are the
// job's base offset.
constexpr uint64_t kCreated = 1704442029'123456ull;

// Object times count from the header's start, which holds whole milliseconds. The remainder,
// 1704442029123456 % 1000 = 456, therefore has to be added to the object times, and callers pass
// it on as the base argument of the write functions.
logger_export_job_t blf_job(const std::filesystem::path& p) {
    logger_export_job_t job;
    job.output_path = p.wstring();
    job.format = export_format_blf;
    job.info.create_time_us = kCreated;
    job.base_offset_us = kCreated % 1000;
    return job;
}

// The frames are split by kind, and order keeps the interleaving. To replay it, walk order and
// advance one cursor per vector; the three vector sizes add up to order.size().
struct mixed_frames {
    std::vector<can_frame_record> can;  // classic and FD, in write order
    std::vector<lin_frame_record> lin;
    std::vector<gps_record> gps;
    std::vector<int> order;  // 1 CAN, 2 LIN, 3 GPS
    uint64_t last_time = 0;
};

// Builds a random stream from a seed. Tests compare files with the returned struct and not with
// fixed values, so changing the draws changes the data but not the expectations.
mixed_frames make_mix(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    mixed_frames m;
    uint64_t t = kFirst;
    for (size_t i = 0; i < count; ++i) {
        // Steps of 0 to 2999 µs let neighbouring frames share a timestamp but never let time run
        // backwards.
        t += rng() % 3000;
        // Of twenty outcomes, 0-11 give classic CAN, 12-14 CAN FD, 15-17 LIN and 18-19 GPS.
        const uint32_t pick = rng() % 20;
        if (pick < 15) {
            can_frame_record f{};
            f.timestamp = t;
            f.channel = static_cast<uint8_t>(rng() % 12);
            const bool ext = rng() % 3 == 0;
            // Extended ids stay below 2^29 and standard ids below 2^11, so no id here needs
            // masking; the clamping test covers the others.
            f.id = ext ? rng() % 0x20000000u : rng() % 0x800u;
            const bool fd = pick >= 12;
            // Remote frames are drawn for classic CAN alone, as CAN FD has none.
            const bool remote = !fd && rng() % 10 == 0;
            // Bit 0 marks a transmitted frame, bit 1 a remote frame and bit 2 an extended id. The
            // expected lines further down decode the same bits.
            f.flags = static_cast<uint8_t>((rng() % 2) | (remote ? 2 : 0) | (ext ? 4 : 0));
            // Bit 0 makes the record a CAN FD frame; the draw fills bits 1 and 2, giving 1, 3, 5
            // or 7.
            f.fd_flags = fd ? static_cast<uint8_t>(1 | (rng() % 4) << 1) : 0;
            // For FD this is a length code from 0 to 15, for classic frames a byte count from 0 to
            // 8.
            f.dlc = static_cast<uint8_t>(fd ? rng() % 16 : rng() % 9);
            // A remote frame keeps its random DLC but gets no data, so the two can differ in the
            // file as well.
            const size_t n = fd ? can_fd_dlc_length(f.dlc) : (remote ? 0 : f.dlc);
            for (size_t k = 0; k < n; ++k) f.data[k] = static_cast<uint8_t>(rng());
            m.can.push_back(f);
            m.order.push_back(1);
        } else if (pick < 18) {
            lin_frame_record f = lin_frame(t, static_cast<uint8_t>(rng() % 4),
                                           static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 9));
            for (auto& b : f.data) b = static_cast<uint8_t>(rng());
            // Whole random bytes go in although the LIN object takes just some bits of them, for
            // example bit 0 of byte11 as direction. Unmasked bits would show up in the object
            // checks.
            f.mode = static_cast<uint8_t>(rng());
            f.byte11 = static_cast<uint8_t>(rng());
            f.flags = static_cast<uint8_t>(rng());
            f.byte19 = static_cast<uint8_t>(rng());
            m.lin.push_back(f);
            m.order.push_back(2);
        } else {
            gps_record g = gps_fix(t);
            // Coordinates are degrees times 100 plus minutes, so this covers 48 degrees and 0 to
            // 9.999 minutes.
            g.latitude = 4800.0f + static_cast<float>(rng() % 10000) / 1000.0f;
            g.ns = (rng() % 2) ? 'S' : 'N';
            g.ew = (rng() % 2) ? 'W' : 'E';
            // The high nibble is the channel, so GPS channels range from 0 to 15.
            g.channel_validity = static_cast<uint8_t>(rng());
            m.gps.push_back(g);
            m.order.push_back(3);
        }
    }
    // Since time does not run backwards, this is the latest timestamp of the three kinds, and the
    // header's stop time is derived from it.
    m.last_time = t;
    return m;
}

// Replays the mix in its original order. ASSERT needs a void function and leaves only this helper,
// so after a failed write the calling test still goes on to end the file.
void write_mix(uint64_t handle, const mixed_frames& m, uint64_t base) {
    size_t c = 0, l = 0, g = 0;
    for (int kind : m.order) {
        if (kind == 1) {
            ASSERT_TRUE(write_blf_can(handle, m.can[c++], kFirst, base));
        } else if (kind == 2) {
            ASSERT_TRUE(write_blf_lin(handle, m.lin[l++], kFirst, base));
        } else {
            ASSERT_TRUE(write_blf_gps(handle, m.gps[g++], kFirst, base));
        }
    }
}

// Builds the text line that the python-can dump must print for a frame. A frame at kFirst on
// channel 3 with id 0x123, flags 1, DLC 2 and data AA 01 gives "MSG 1704442029123456 3 123 0 0 0 0
// 0 0 2 AA01".
std::string expected_msg_line(const can_frame_record& f) {
    const bool fd = f.fd_flags & 1;
    const bool remote = !fd && (f.flags & 2);
    // An FD length code is turned into bytes, a remote frame has none, and a classic DLC above 8
    // still means eight bytes.
    const size_t n = fd ? can_fd_dlc_length(f.dlc) : (remote ? 0 : std::min<size_t>(f.dlc, 8));
    std::string data;
    char buf[256];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%02X", f.data[k]);
        data += buf;
    }
    // Absolute time: the creation time plus the distance from the first frame.
    std::snprintf(buf, sizeof buf, "MSG %llu %d %X %d %d %d %d %d %d %zu ",
                  static_cast<unsigned long long>(kCreated + (f.timestamp - kFirst)), f.channel, f.id,
                  (f.flags & 4) != 0, remote, fd, fd && (f.fd_flags & 2), fd && (f.fd_flags & 4),
                  !(f.flags & 1), fd ? n : static_cast<size_t>(f.dlc));
    return buf + data;
}

// Converts degrees and minutes to decimal degrees: 4807.038 splits into 48 and 7.038, and 48 +
// 7.038 / 60 = 48.1173. The sign comes from the hemisphere alone, so a sign on the input is
// dropped.
double degrees(float dm, bool negative) {
    const double a = std::fabs(static_cast<double>(dm));
    const double d = std::floor(a / 100);
    return (negative ? -1 : 1) * (d + (a - d * 100) / 60);
}

}  // namespace

// Calls the record builders directly, without a file, so a failure here points to the conversion
// and not to the writer or the container code.
TEST(BlfRecords, BuiltAsTheLibraryExpects) {
    // Remote frame: its DLC, no data bytes.
    const blf_can_record remote =
        make_blf_can_record(can_frame(0, 3, 0x123, 0x06, 8, {1, 2, 3, 4, 5, 6, 7, 8}), 77);
    EXPECT_EQ(remote.channel, 3);
    EXPECT_EQ(remote.flags, 0x06);
    EXPECT_EQ(remote.dlc, 8);
    // The frame's own timestamp is 0, so 77 shows that the record time is taken from the second
    // argument.
    EXPECT_EQ(remote.time_us, 77u);
    EXPECT_EQ(std::vector<uint8_t>(remote.data, remote.data + 8), std::vector<uint8_t>(8, 0));
    // Classic DLC 12: eight bytes.
    can_frame_record twelve = can_frame(0, 0, 1, 0, 12);
    // Every byte holds its index plus one, so a value read back tells which source byte was
    // copied.
    for (int i = 0; i < 64; ++i) twelve.data[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(make_blf_can_record(twelve, 0).data[7], 8);

    // CAN FD DLC 13: 32 bytes, the rest zero.
    can_frame_record fd = twelve;
    fd.dlc = 13;
    fd.fd_flags = 0x07;
    const blf_can_fd_record r = make_blf_can_fd_record(fd, 5);
    EXPECT_EQ(r.dlc, 13);
    EXPECT_EQ(r.fd_flags, 0x07);
    // Byte 31 is the last one that code 13 covers. Source byte 32 holds 33, so a zero there proves
    // that copying stopped.
    EXPECT_EQ(r.data[31], 32);
    EXPECT_EQ(r.data[32], 0);
    // A code above 15 is treated like the largest one: all 64 bytes are copied.
    fd.dlc = 40;
    EXPECT_EQ(make_blf_can_fd_record(fd, 5).data[63], 64);

    // LIN flags: bits 4-5 mode, bit 6 set, bits 1-3 from the flags byte, bit 0 from byte 11.
    lin_frame_record lin = lin_frame(0, 2, 0x21, 2, {0xAA, 0xBB, 0xCC});
    lin.mode = 2;
    // Mode 2 shifted to bits 4-5 is 0x20, and the fixed bit 6 adds 0x40. The other sources are
    // still zero.
    EXPECT_EQ(make_blf_lin_record(lin, 0).flags, 0x60);
    lin.mode = 0xFF;
    lin.flags = 0xFF;
    lin.byte11 = 0xFF;
    // Three different values, so that a mix-up between the checksum and the two extra fields
    // cannot pass.
    lin.byte10 = 10;
    lin.byte18 = 18;
    lin.byte19 = 19;
    const blf_lin_record l = make_blf_lin_record(lin, 9);
    // With every source at 0xFF the parts are 0x30, 0x40, 0x0E and 0x01. Bit 7 stays clear, which
    // shows that the mode is masked to two bits.
    EXPECT_EQ(l.flags, 0x7F);
    EXPECT_EQ(l.channel, 2);
    EXPECT_EQ(l.checksum, 19);
    EXPECT_EQ(l.dlc, 2);
    EXPECT_EQ(l.id, 0x21);
    EXPECT_EQ(l.extra1, 18);
    EXPECT_EQ(l.extra2, 10);
    EXPECT_EQ(l.data[1], 0xBB);
    EXPECT_EQ(l.data[2], 0);  // beyond the DLC

    const blf_gps_record g = make_blf_gps_record(gps_fix(0), 3);
    // The fix holds 10 knots, and 10 * 1.852 = 18.52 km/h. Its channel_validity of 0x21 gives
    // channel 2 below.
    EXPECT_EQ(g.speed_kmh, 18.52f);
    EXPECT_EQ(g.channel, 2);  // high nibble; the validity is not passed
    EXPECT_EQ(g.north_south, 'N');
    EXPECT_EQ(g.utc_date, 230394u);
}

// The dump prints a line for CAN and FD frames only. LIN and GPS objects still sit between them
// and count in the header, so the reader has to step over them correctly.
TEST(BlfFile, PythonCanReadsEveryCanAndFdFrameBack) {
    if (!python_can_available()) GTEST_SKIP() << "python3-can is not installed";
    temp_dir dir;
    const auto job = blf_job(dir / "mix.blf");
    // At about 63 bytes per object on average, 40000 frames fill roughly 19 containers of 128 KiB.
    const mixed_frames m = make_mix(40000, 3);  // several containers
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    write_mix(h, m, job.base_offset_us);
    ASSERT_TRUE(end_blf(h));

    int status = 0;
    const auto lines = python_can_dump("blf", dir / "mix.blf", &status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines.back());
    // Besides the frames there is a HEADER line in front and an END line at the back. This has to
    // be an ASSERT because the loop below indexes by frame number.
    ASSERT_EQ(lines.size(), m.can.size() + 2);
    // Header: every object counted, start at the creation time's millisecond, stop at the
    // last object's millisecond.
    char header[128];
    const uint64_t last_abs = kCreated + (m.last_time - kFirst);
    // The integer division cuts the microseconds off before the conversion to seconds: the start
    // becomes 1704442029.123000, without the 456 µs that live in the object times.
    std::snprintf(header, sizeof header, "HEADER %zu %.6f %.6f", m.order.size(), (kCreated / 1000) / 1e3,
                  (last_abs / 1000) / 1e3);
    EXPECT_EQ(lines[0], header);
    for (size_t i = 0; i < m.can.size(); ++i)
        ASSERT_EQ(lines[i + 1], expected_msg_line(m.can[i])) << "frame " << i;
    EXPECT_EQ(lines.back(), "END " + std::to_string(m.can.size()));
}

// Checks the raw layout, including the LIN and GPS objects that the python-can dump leaves out.
TEST(BlfFile, ObjectsAndHeaderAreWellFormed) {
    temp_dir dir;
    const auto job = blf_job(dir / "objects.blf");
    const mixed_frames m = make_mix(20000, 5);
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    write_mix(h, m, job.base_offset_us);
    ASSERT_TRUE(end_blf(h));

    const auto bytes = read_bytes(dir / "objects.blf");
    const blf_file f = parse_blf(bytes);
    ASSERT_EQ(f.error, "");
    EXPECT_FALSE(f.truncated_tail);
    EXPECT_EQ(f.header_size, 144u);
    EXPECT_EQ(f.file_size, bytes.size());
    // Holds only if the containers were really compressed. Random payloads hardly shrink, but the
    // repeated object headers and zero padding do.
    EXPECT_GT(f.uncompressed_size, f.file_size);
    EXPECT_EQ(f.compression_level, 5);
    EXPECT_GT(f.containers, 1u);
    // The count stored in the header and the number of objects actually decoded are checked
    // separately; both must match what was written.
    EXPECT_EQ(f.object_count, m.order.size());
    ASSERT_EQ(f.objects.size(), m.order.size());
    EXPECT_EQ(f.start.year, 2024);
    EXPECT_EQ(f.start.month, 1);
    EXPECT_EQ(f.start.dow, 5);  // a Friday
    EXPECT_EQ(f.start.day, 5);
    EXPECT_EQ(f.start.hour, 8);
    EXPECT_EQ(f.start.minute, 7);
    EXPECT_EQ(f.start.second, 9);
    EXPECT_EQ(f.start.ms, 123);
    // Dividing first drops the sub-millisecond part, and the remainder then leaves the
    // milliseconds within the second.
    const uint64_t last_ms = (kCreated + (m.last_time - kFirst)) / 1000 % 1000;
    EXPECT_EQ(f.last.ms, last_ms);

    // The same three cursors as in write_mix. They stay in step only if the file keeps the order
    // across kinds.
    size_t c = 0, l = 0, g = 0;
    for (size_t i = 0; i < f.objects.size(); ++i) {
        const blf_object& o = f.objects[i];
        SCOPED_TRACE("object " + std::to_string(i));
        ASSERT_EQ(o.header_version, 1);
        ASSERT_EQ(o.header_size, 32);
        ASSERT_EQ(o.flags, 2u);  // nanosecond time stamps
        const int kind = m.order[i];
        uint64_t t = 0;
        if (kind == 1) {
            const can_frame_record& fr = m.can[c++];
            t = fr.timestamp;
            // Object sizes include the 32-byte header: 48 leaves a 16-byte body for classic CAN,
            // 120 leaves 88 for FD, 56 leaves 24 for LIN and 80 leaves 48 for GPS.
            ASSERT_EQ(o.type, (fr.fd_flags & 1) ? 100u : 1u);
            ASSERT_EQ(o.object_size, (fr.fd_flags & 1) ? 120u : 48u);
        } else if (kind == 2) {
            const lin_frame_record& fr = m.lin[l++];
            t = fr.timestamp;
            ASSERT_EQ(o.type, 11u);
            ASSERT_EQ(o.object_size, 56u);
            // Channels count from 0 in the device records and from 1 in the file.
            EXPECT_EQ(get<uint16_t>(o.body, 0), fr.channel + 1);
            EXPECT_EQ(o.body[2], fr.id);
            EXPECT_EQ(o.body[3], fr.dlc);
            EXPECT_EQ(std::vector<uint8_t>(o.body.begin() + 4, o.body.begin() + 4 + fr.dlc),
                      std::vector<uint8_t>(fr.data, fr.data + fr.dlc));
            for (size_t k = fr.dlc; k < 8; ++k) EXPECT_EQ(o.body[4 + k], 0);
            EXPECT_EQ(get<uint16_t>(o.body, 16), fr.byte19);  // checksum
            EXPECT_EQ(o.body[18], fr.byte11 & 1);             // direction
        } else {
            const gps_record& fr = m.gps[g++];
            t = fr.timestamp;
            ASSERT_EQ(o.type, 46u);
            ASSERT_EQ(o.object_size, 80u);
            EXPECT_EQ(get<uint16_t>(o.body, 4), (fr.channel_validity >> 4) + 1);
            // The expected value comes from a separate calculation in double, so a tiny rounding
            // difference is allowed. The fields below are widened floats and must match exactly.
            EXPECT_NEAR(get<double>(o.body, 8), degrees(fr.latitude, fr.ns == 'S'), 1e-9);
            EXPECT_NEAR(get<double>(o.body, 16), degrees(fr.longitude, fr.ew == 'W'), 1e-9);
            EXPECT_EQ(get<double>(o.body, 24), static_cast<double>(fr.altitude));
            // The product is formed in float and widened afterwards. Multiplying in double would
            // give slightly different digits and break the exact comparison.
            EXPECT_EQ(get<double>(o.body, 32), static_cast<double>(fr.speed_knots * 1.852f));
            EXPECT_EQ(get<double>(o.body, 40), static_cast<double>(fr.course));
        }
        // Nanoseconds since the header's start: a frame 1000 µs after the first is stored as (456
        // + 1000) * 1000 = 1456000.
        ASSERT_EQ(o.timestamp, (job.base_offset_us + t - kFirst) * 1000);
    }
}

// Feeds lengths and ids beyond their fields' ranges and expects them to be limited, with the write
// still succeeding.
TEST(BlfFile, OutOfRangeLengthsAreClamped) {
    temp_dir dir;
    const auto job = blf_job(dir / "clamp.blf");
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    can_frame_record big = can_frame(kFirst, 0, 0xFFFFFFFF, 0, 200);  // not extended: id masked
    for (int i = 0; i < 64; ++i) big.data[i] = 0xEE;
    ASSERT_TRUE(write_blf_can(h, big, kFirst, 0));
    // The same frame now takes the FD path, because write_blf_can chooses the object type by bit 0
    // of fd_flags.
    big.fd_flags = 1;
    ASSERT_TRUE(write_blf_can(h, big, kFirst, 0));
    lin_frame_record lin = lin_frame(kFirst, 0, 0xFF, 30, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(write_blf_lin(h, lin, kFirst, 0));
    ASSERT_TRUE(end_blf(h));

    const blf_file f = parse_blf(read_bytes(dir / "clamp.blf"));
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.objects.size(), 3u);
    EXPECT_EQ(f.objects[0].body[3], 15);                          // 4-bit DLC
    EXPECT_EQ(get<uint32_t>(f.objects[0].body, 4), 0x1FFFFFFFu);  // never turned extended
    // Classic data fills body bytes 8 to 15, so this is the eighth and last byte even though the
    // DLC says 15.
    EXPECT_EQ(f.objects[0].body[15], 0xEE);
    EXPECT_EQ(f.objects[1].body[3], 15);
    EXPECT_EQ(f.objects[1].body[14], 64);  // valid data bytes
    // FD data starts at body byte 20, so 20 + 63 is the last of the 64 bytes.
    EXPECT_EQ(f.objects[1].body[20 + 63], 0xEE);
    EXPECT_EQ(f.objects[2].body[2], 0x3F);  // 6-bit LIN id
    EXPECT_EQ(f.objects[2].body[3], 8);
}

// Container buffers are reused: after containers full of 0xFF bytes, every byte of a smaller
// object that its record does not fill is 0, and bytes of the record past its length never
// reach the file.
TEST(BlfFile, ObjectsCarryOnlyTheirOwnBytes) {
    // Uses the record-level functions directly, because the frame-level ones would clear the
    // unused data bytes before the writer sees them.
    temp_dir dir;
    const std::string path = (dir / "reuse.blf").string();
    int32_t y = 2024, mo = 1, d = 5, hh = 8, mi = 7, sec = 9, ms = 123;
    void* h = nullptr;
    ASSERT_EQ(blf_write_start_w_timestamp(path.c_str(), &h, &y, &mo, &d, &hh, &mi, &sec, &ms), 0);
    blf_can_fd_record full{};
    std::memset(&full, 0xFF, sizeof full);
    // The time is set by hand; left at 0xFF bytes it would be a huge value.
    full.time_us = 1;
    // 131072 / 120 gives 1092 whole objects per container, so 40 containers take 43680 frames.
    constexpr int kFullFrames = 40 * (128 * 1024 / 120);  // more containers than the writer keeps
    for (int i = 0; i < kFullFrames; ++i) ASSERT_EQ(blf_write_can_fd(h, &full), 0);

    // type, the record's length byte (0xFF everywhere else), the body bytes that must be 0
    struct small_object {
        uint32_t type;
        uint8_t length;
        std::vector<std::pair<size_t, size_t>> zero;  // [from, to) in the body
    };
    // The ranges follow from where the data starts: byte 8 for classic CAN, 20 for FD and 4 for
    // LIN. With DLC 3 a classic object uses bytes 8 to 10, so 11 to 15 must be 0; FD code 9 uses
    // 20 to 31, so zeros start at 32.
    const small_object cases[] = {
        {1, 0, {{8, 16}}},
        {1, 3, {{11, 16}}},
        {100, 2, {{8, 13}, {15, 20}, {22, 88}}},
        {100, 9, {{8, 13}, {15, 20}, {32, 88}}},  // DLC 9: 12 bytes
        {11, 0, {{4, 16}, {19, 24}}},
        {11, 5, {{9, 16}, {19, 24}}},
        {46, 0, {{0, 4}, {6, 8}}},
    };
    // One round takes 2 * 48 + 2 * 120 + 2 * 56 + 80 = 528 bytes, so 4000 rounds fill about 16
    // containers.
    constexpr int kRounds = 4000;  // enough small objects to land on every reused buffer
    for (int r = 0; r < kRounds; ++r) {
        for (const small_object& c : cases) {
            if (c.type == 1) {
                blf_can_record rec;
                std::memset(&rec, 0xFF, sizeof rec);
                // The 0xFF fill would also have set the remote bit, and a remote frame carries no
                // data to check.
                rec.flags = 0x01;
                rec.dlc = c.length;
                rec.id = 0x123;
                rec.time_us = 2;
                ASSERT_EQ(blf_write_can(h, &rec), 0);
            } else if (c.type == 100) {
                blf_can_fd_record rec = full;
                rec.dlc = c.length;
                rec.time_us = 2;
                ASSERT_EQ(blf_write_can_fd(h, &rec), 0);
            } else if (c.type == 11) {
                blf_lin_record rec;
                std::memset(&rec, 0xFF, sizeof rec);
                rec.dlc = c.length;
                rec.flags = 0x41;
                rec.time_us = 2;
                ASSERT_EQ(blf_write_lin(h, &rec), 0);
            } else {
                blf_gps_record rec;
                std::memset(&rec, 0xFF, sizeof rec);
                // A float with all bits set is NaN, so the coordinates get an ordinary number
                // before they are converted to degrees.
                rec.latitude = rec.longitude = 1234.5f;
                rec.time_us = 2;
                ASSERT_EQ(blf_write_gps(h, &rec), 0);
            }
        }
    }
    ASSERT_EQ(blf_write_end(h), 0);

    const blf_file f = parse_blf(read_bytes(path));
    ASSERT_EQ(f.error, "");
    const size_t n_cases = std::size(cases);
    ASSERT_EQ(f.objects.size(), kFullFrames + kRounds * n_cases);
    for (size_t i = kFullFrames; i < f.objects.size(); ++i) {
        const blf_object& o = f.objects[i];
        // Rounds were written in table order, so the remainder gives the case that produced this
        // object.
        const small_object& c = cases[(i - kFullFrames) % n_cases];
        ASSERT_EQ(o.type, c.type);
        for (const auto& [from, to] : c.zero) {
            for (size_t k = from; k < to; ++k) {
                ASSERT_EQ(o.body[k], 0) << "object " << i << ", body byte " << k;
            }
        }
        // The counterpart to the zero checks: the last byte within the length must still be 0xFF.
        // Without it an object with its data wiped would pass.
        if (c.type == 1 && c.length > 0) {
            ASSERT_EQ(o.body[8 + c.length - 1], 0xFF) << "object " << i;
        }
    }
}

// Opening and ending without a frame leaves just the 144-byte header, with no container behind it.
TEST(BlfFile, EndedWithoutFramesIsValid) {
    temp_dir dir;
    const auto job = blf_job(dir / "empty.blf");
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(end_blf(h));
    const auto bytes = read_bytes(dir / "empty.blf");
    const blf_file f = parse_blf(bytes);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(bytes.size(), 144u);
    EXPECT_EQ(f.file_size, 144u);
    EXPECT_EQ(f.object_count, 0u);
    EXPECT_EQ(f.containers, 0u);
    // With no object to take a stop time from, the milliseconds equal those of the start.
    EXPECT_EQ(f.last.ms, 123);
    if (python_can_available()) {
        int status = 0;
        const auto lines = python_can_dump("blf", dir / "empty.blf", &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "END 0");
    }
}

// A writer killed before its end leaves every flushed container readable.
TEST(BlfFile, KilledWriterLeavesFlushedContainersReadable) {
    temp_dir dir;
    const auto path = dir / "killed.blf";
    // About three quarters of these are CAN frames, enough for roughly a hundred containers, so
    // many are on disk before the child dies.
    const mixed_frames m = make_mix(300000, 9);
    // The return codes 3 and 4 mean that the child failed before the kill. They count as a normal
    // exit, which the check after the child rejects.
    const qm_os::exit_status killed = qm_os::run_in_child([&] {
        const auto job = blf_job(path);
        const uint64_t h = open_blf(job);
        if (!h) return 3;
        size_t c = 0;
        for (int kind : m.order) {
            // LIN and GPS entries are skipped, so object i in the file is m.can[i] and the two can
            // be compared by index.
            if (kind == 1 && !write_blf_can(h, m.can[c++], kFirst, job.base_offset_us)) return 4;
        }
        qm_os::end_abruptly();
    });
    ASSERT_FALSE(killed.exited) << "exit code " << killed.code;
    int status = 0;

    const blf_file f = parse_blf(read_bytes(path));
    ASSERT_EQ(f.error, "");
    EXPECT_GT(f.containers, 0u);
    ASSERT_GT(f.objects.size(), 1000u);
    // Fewer objects than frames proves that the child died with data still in memory; otherwise
    // the test would show nothing about an interrupted export.
    ASSERT_LT(f.objects.size(), m.can.size());
    if (python_can_available()) {
        const auto lines = python_can_dump("blf", path, &status);
        ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines.back());
        ASSERT_EQ(lines.size(), f.objects.size() + 2);
        for (size_t i = 0; i < f.objects.size(); ++i)
            ASSERT_EQ(lines[i + 1], expected_msg_line(m.can[i])) << i;
    }
}

// Frames that trickle in still get each completed container onto the disk with the next
// frame, not only when the following container fills up.
TEST(BlfFile, CompletedContainersReachTheFileWhileFramesTrickle) {
    temp_dir dir;
    const auto path = dir / "trickle.blf";
    // Rounds down to 2730 whole objects; the 32 bytes left over cannot hold another.
    constexpr int per_container = 128 * 1024 / 48;  // classic CAN objects are 48 bytes
    const qm_os::exit_status killed = qm_os::run_in_child([&] {
        const uint64_t h = open_blf(blf_job(path));
        if (!h) return 3;
        int i = 0;
        // 5 * 2730 + 100 = 13750 frames: five full containers and a sixth that has just been
        // started.
        for (; i < 5 * per_container + 100; ++i)
            if (!write_blf_can(h, can_frame(kFirst + i, 0, 0x100, 0, 8), kFirst, 0)) return 4;
        qm_os::sleep_for_ms(300);  // compression finishes meanwhile
        // Ten more frames bring the sixth container to 110 of 2730 objects. It is far from full,
        // so the finished containers must be written out by these calls themselves. The counter
        // runs on, which keeps the timestamps rising.
        for (int k = 0; k < 10; ++k, ++i)
            if (!write_blf_can(h, can_frame(kFirst + i, 0, 0x100, 0, 8), kFirst, 0)) return 4;
        qm_os::end_abruptly();
    });
    ASSERT_FALSE(killed.exited) << "exit code " << killed.code;
    const blf_file f = parse_blf(read_bytes(path));
    ASSERT_EQ(f.error, "");
    // The 110 frames of the open container are lost with the child, so exactly five containers
    // with 13650 objects remain.
    EXPECT_EQ(f.containers, 5u);
    EXPECT_EQ(f.objects.size(), 5u * per_container);
}

// The file-size limit makes a write fail as a full disk would: the failing write or the end
// reports it, and so does every write after it.
TEST(BlfFile, WriteErrorsAreReportedNeverSwallowed) {
    temp_dir dir;
    struct scenario {
        const char* name;
        uint64_t limit;
        int frames;
    };
    // A limit of 100 bytes is below the 144-byte header, so the start fails. With 200 the header
    // fits but the container does not, and ten frames stay in memory until the end. With 32 KiB
    // the output runs into the limit while frames are still coming.
    const scenario cases[] = {
        {"during frames", 32 * 1024, 400000},
        {"at the end", 200, 10},
        {"at the start", 100, 0},
    };
    for (const scenario& s : cases) {
        SCOPED_TRACE(s.name);
        const auto path = dir / (std::string(s.name) + ".blf");
        const qm_os::exit_status status = qm_os::run_in_child([&] {
            // Set inside the child, so the limit does not apply to the test process.
            const qm_os::scoped_file_size_limit limit(s.limit);
            const uint64_t h = open_blf(blf_job(path));
            if (!h) return 10;  // refused at the start
            int failed_at = -1;
            for (int i = 0; i < s.frames; ++i) {
                // The multiplication wraps at 32 bits and the shift keeps the top byte, so i = 1
                // gives 0x9E. Varying bytes keep the compressed output large enough to reach the
                // limit.
                const uint8_t noise = static_cast<uint8_t>(i * 2654435761u >> 24);
                if (!write_blf_can(h, can_frame(kFirst + i, 0, 0x100 + i % 7, 0, 8, {noise, 2, noise}),
                                   kFirst, 0)) {
                    failed_at = i;
                    break;
                }
            }
            // After one failure even an empty frame has to be refused; code 5 means it was
            // accepted.
            if (failed_at >= 0 && write_blf_can(h, can_frame(kFirst, 0, 1, 0, 0), kFirst, 0))  // stays failed
                return 5;
            // The end is called after a failed write too, and must report failure as well. Code 11
            // means both did, 12 that the end alone did; 6 and 7 mean the end claimed success.
            const bool end_ok = end_blf(h);
            if (failed_at >= 0) return end_ok ? 6 : 11;
            return end_ok ? 7 : 12;
        });
        ASSERT_TRUE(status.exited);
        // No frames expects the refused start, 400000 frames a failing write, and ten frames a
        // failing end.
        const int expected = s.frames == 0 ? 10 : (s.frames > 100 ? 11 : 12);
        EXPECT_EQ(status.code, expected);
        if (s.frames == 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

// Covers arguments that must be refused with a zero handle, a nonzero status or false, without
// leaving a file for the impossible creation time.
TEST(BlfFile, UncreatableOutputAndBadArgumentsFailCleanly) {
    temp_dir dir;
    EXPECT_EQ(open_blf(blf_job(dir / "missing" / "x.blf")), 0u);
    EXPECT_EQ(open_blf(blf_job(dir.path())), 0u);  // a directory
    logger_export_job_t job = blf_job(dir / "x.blf");
    job.output_path.clear();
    EXPECT_EQ(open_blf(job), 0u);
    job = blf_job(dir / "x.blf");
    job.info.create_time_us = UINT64_MAX;  // no calendar date
    EXPECT_EQ(open_blf(job), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.blf"));

    // Starts as a non-null value so that the null check after the call proves that a failed start
    // resets the handle.
    void* handle = reinterpret_cast<void*>(1);
    int32_t y = 2024, mo = 2, d = 30, hh = 0, mi = 0, s = 0, ms = 0;  // 30 February
    const std::string p = (dir / "y.blf").string();
    EXPECT_NE(blf_write_start_w_timestamp(p.c_str(), &handle, &y, &mo, &d, &hh, &mi, &s, &ms), 0);
    EXPECT_EQ(handle, nullptr);
    // 29 February exists in 2024, so the date is valid now and the next refusal comes from the
    // null hour pointer.
    d = 29;
    EXPECT_NE(blf_write_start_w_timestamp(p.c_str(), &handle, &y, &mo, &d, nullptr, &mi, &s, &ms), 0);
    EXPECT_NE(blf_write_start_w_timestamp(nullptr, &handle, &y, &mo, &d, &hh, &mi, &s, &ms), 0);
    EXPECT_NE(blf_write_can(nullptr, nullptr), 0);
    EXPECT_NE(blf_write_end(nullptr), 0);

    const can_frame_record f = can_frame(kFirst, 0, 1, 0, 0);
    // Zero is what open_blf returns on failure, so writing on after a failed open yields false.
    EXPECT_FALSE(write_blf_can(0, f, kFirst, 0));
    EXPECT_FALSE(write_blf_lin(0, lin_frame(0, 0, 0, 0), kFirst, 0));
    EXPECT_FALSE(write_blf_gps(0, gps_fix(0), kFirst, 0));
}

// The job carries a wide path, and the file must appear under the same non-ASCII name when looked
// up from UTF-8.
TEST(BlfFile, Utf8Path) {
    temp_dir dir;
    logger_export_job_t job = blf_job(dir / "x");
    job.output_path = dir.path().wstring() + L"/\u65e5\u5fd7_\u00fc.blf";
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(end_blf(h));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(u8"\u65e5\u5fd7_\u00fc.blf")));
}

// A second reader we did not write: tshark's BLF support, which also decodes LIN messages.
TEST(BlfFile, TsharkReadsCanAndLinBack) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    temp_dir dir;
    const auto job = blf_job(dir / "tshark.blf");
    const mixed_frames m = make_mix(3000, 21);
    const uint64_t h = open_blf(job);
    ASSERT_NE(h, 0u);
    write_mix(h, m, job.base_offset_us);
    ASSERT_TRUE(end_blf(h));

    // Fields a packet does not have are printed empty but keep their separator. A CAN row
    // therefore has three spaces between direction and id, where the two LIN columns are empty.
    const std::string cmd =
        "tshark -r '" + (dir / "tshark.blf").string() +
        "' -T fields -E separator=' ' -e frame.time_epoch -e frame.interface_name"
        " -e frame.p2p_dir -e lin.frame_id -e lin.length -e can.id -e can.len 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        // LIN rows end in the separators of the empty CAN columns, so trailing spaces go along
        // with the newline.
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
    }
    // The loop has read the output to its end, and the exit status now shows whether tshark
    // accepted the whole file.
    ASSERT_EQ(::pclose(p), 0);

    std::vector<std::string> expected;
    size_t c = 0, l = 0;
    for (int kind : m.order) {
        if (kind == 3) continue;  // no GPS support in that reader
        // The time is read before the branch below advances the cursor.
        const uint64_t t = kind == 1 ? m.can[c].timestamp : m.lin[l].timestamp;
        const uint64_t abs_us = kCreated + (t - kFirst);
        char line[256];
        if (kind == 1) {
            const can_frame_record& f = m.can[c++];
            const bool fd = f.fd_flags & 1;
            const size_t len = fd ? can_fd_dlc_length(f.dlc) : std::min<size_t>(f.dlc, 8);
            // tshark prints nine decimals, so three zeros follow the microseconds:
            // 1704442029123456 becomes 1704442029.123456000. Interface numbers start at 1, the id
            // is decimal, and direction 0 stands for sent.
            std::snprintf(line, sizeof line, "%llu.%06llu000 CAN-%d %d   %u %zu",
                          static_cast<unsigned long long>(abs_us / 1000000),
                          static_cast<unsigned long long>(abs_us % 1000000), f.channel + 1,
                          (f.flags & 1) ? 0 : 1, f.id, len);
        } else {
            const lin_frame_record& f = m.lin[l++];
            // This reader's LIN direction does not follow the message's direction field (it
            // shows received for both values), so the direction column is checked for CAN only.
            std::snprintf(line, sizeof line, "%llu.%06llu000 LIN-%d ? 0x%02x %d",
                          static_cast<unsigned long long>(abs_us / 1000000),
                          static_cast<unsigned long long>(abs_us % 1000000), f.channel + 1, f.id, f.dlc);
        }
        expected.push_back(line);
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string got = lines[i];
        const size_t lin = got.find(" LIN-");
        if (lin != std::string::npos) {
            // Finds the column after the interface name and replaces it, turning "LIN-1 1 0x21 8"
            // into "LIN-1 ? 0x21 8" to match the expected text.
            const size_t dir = got.find(' ', lin + 1) + 1;
            got.replace(dir, got.find(' ', dir) - dir, "?");
        }
        ASSERT_EQ(got, expected[i]) << "frame " << i;
    }
}
