// The stored-file generator that both the emulator and the tests use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "logger_gen.h"
#include "qmdev_wire.h"

namespace {

// The seed is fixed, so two recipes with equal arguments describe the same file; another key gives
// different content under the same seed.
qm_emu::file_recipe recipe(uint32_t frames, uint32_t key = 1) {
    qm_emu::file_recipe s;
    s.seed = 42;
    s.key = key;
    s.frames = frames;
    s.start_us = qm_emu::initial_file_start_us(0, 0, 0);
    return s;
}

// Encodes from frame `first` until encode_next returns 0, which marks the end of the file. The
// scratch buffer has room for the largest record and is reused, so only the n bytes just written
// are appended.
std::vector<uint8_t> encoded(const qm_emu::file_recipe& s, uint32_t first = 0) {
    qm_emu::frame_generator g(s, first);
    std::vector<uint8_t> out, rec(qmdev_wire::max_record_size);
    size_t n;
    while ((n = g.encode_next(rec.data())) != 0) out.insert(out.end(), rec.begin(), rec.begin() + n);
    return out;
}

TEST(Generator, IsDeterministicAndCanStartAnywhere) {
    const auto a = recipe(3000);
    EXPECT_EQ(encoded(a), encoded(a));
    EXPECT_NE(encoded(a), encoded(recipe(3000, 2)));
    // Starting at frame 1000 gives exactly the tail of the whole file.
    qm_emu::frame_generator whole(a);
    qm_emu::gen_frame f;
    std::vector<uint8_t> rec(qmdev_wire::max_record_size), head;
    // Only the size of head matters: it adds up the encoded lengths of the first 1000 frames to
    // find where the tail must begin.
    for (int i = 0; i < 1000; ++i) head.resize(head.size() + whole.encode_next(rec.data()));
    auto all = encoded(a);
    auto tail = encoded(a, 1000);
    // The sizes have to agree before the comparison below, or std::equal could read past the end
    // of `all`.
    ASSERT_EQ(head.size() + tail.size(), all.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + head.size()));
    // Starting at the frame count itself is allowed and is already the end.
    qm_emu::frame_generator end(a, 3000);
    EXPECT_FALSE(end.next(f));
}

TEST(Generator, MixedFileHoldsEveryKindWithSaneFields) {
    auto s = recipe(20000);
    s.can_channels = 3;
    s.lin_channels = 2;
    qm_emu::frame_generator g(s);
    qm_emu::gen_frame f;
    // The counters are indexed by frame kind, 1 to 4, so slot 0 stays unused.
    size_t kinds[5] = {}, fd = 0, long_eth = 0;
    uint64_t last_ts = 0;
    while (g.next(f)) {
        ++kinds[f.kind];
        uint64_t ts = f.kind == 1   ? f.can.timestamp
                      : f.kind == 2 ? f.lin.timestamp
                      : f.kind == 3 ? f.gps.timestamp
                                    : f.eth.timestamp;
        // Times must strictly increase across all kinds together, not just within one kind.
        EXPECT_GT(ts, last_ts);
        last_ts = ts;
        if (f.kind == 1) {
            EXPECT_LT(f.can.channel, 3);
            EXPECT_LE(f.can.dlc, 15);
            fd += f.can.fd_flags & 1;
            // DLC codes 9 to 15 exist only for CAN FD; a classic frame carries at most 8 bytes.
            if (!(f.can.fd_flags & 1)) {
                EXPECT_LE(f.can.dlc, 8);
            }
            // Without the extended flag (4) the identifier must fit in 11 bits.
            if (!(f.can.flags & 4)) {
                EXPECT_LE(f.can.id, 0x7FFu);
            }
            // The bytes after the frame's real length must be zero up to the full 64.
            uint32_t n = qmdev_wire::can_data_length(f.can.dlc, f.can.flags, f.can.fd_flags);
            for (uint32_t k = n; k < 64; ++k) ASSERT_EQ(f.can.data[k], 0);
        } else if (f.kind == 2) {
            EXPECT_LT(f.lin.channel, 2);
            EXPECT_LE(f.lin.dlc, 8);
            EXPECT_LT(f.lin.id, 64);
        } else if (f.kind == 4) {
            EXPECT_GE(f.eth.length, 60);
            EXPECT_LE(f.eth.length, qm_emu::gen_eth_max);
            long_eth += f.eth.length > 1612;
        }
    }
    EXPECT_GT(kinds[1], 0u);
    EXPECT_GT(fd, 0u);
    EXPECT_GT(kinds[2], 0u);
    EXPECT_GT(kinds[3], 0u);
    EXPECT_GT(kinds[4], 0u);
    EXPECT_GT(long_eth, 0u);  // frames the workbench has to cut at 1612 bytes
    // The end time worked out from the recipe alone must equal that of the last generated frame.
    EXPECT_EQ(qm_emu::file_end_us(s), last_ts);
}

TEST(Generator, PackedTimesAndGpsTexts) {
    uint32_t d, t;
    qm_emu::packed_utc(qm_emu::initial_file_start_us(0, 0, 0), &d, &t);
    // The packed date is year, month and day, here 5 January 2024; the packed time is hour, minute
    // and second, 08:07:09.
    EXPECT_EQ(d, 2024u << 16 | 1u << 8 | 5u);
    EXPECT_EQ(t, 8u << 16 | 7u << 8 | 9u);
    gps_record g = qm_emu::live_gps_fix(1, 0, 99, qm_emu::initial_file_start_us(0, 0, 0));
    EXPECT_EQ(g.timestamp, 99u);
    // The same moment as GPS numbers: hhmmss 080709 and ddmmyy 050124, each losing its leading
    // zero as an integer.
    EXPECT_EQ(g.utc_time, 80709u);
    EXPECT_EQ(g.utc_date, 50124u);
    EXPECT_EQ(g.ns, 'N');
    EXPECT_EQ(g.ew, 'E');
}

}  // namespace
