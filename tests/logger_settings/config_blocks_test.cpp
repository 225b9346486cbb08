// Blocks of a download, the checks that refuse one, and the records an upload rebuilds.
#include <gtest/gtest.h>

#include <cstring>

#include "config_blocks.h"

using namespace qm_logger;

namespace {

// The id carries the channel number (channel 1 gives 0x101), so a test can tell whose filter ended
// up in a block. Both id and mask fit 11 bits, and the mask differs from the 0x7FF of an open
// filter.
can_channel_config can_channel(uint8_t ch) {
    can_channel_config c = default_can_channel_config(ch);
    c.filter_enable = 1;
    c.filter_id = 0x100u + ch;
    c.filter_mask = 0x7F0;
    return c;
}

// Copies the bytes because a payload offset gives no promise of alignment for a uint32_t read. The
// value comes out in host byte order.
uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

TEST(ConfigBlocks, DownloadOrderForTwoCanAndOneLin) {
    const std::vector<can_channel_config> can = {can_channel(0), can_channel(1)};
    const std::vector<lin_channel_config> lin = {default_lin_channel_config(0)};
    struct row {
        uint32_t wakeup;
        std::vector<std::pair<uint16_t, int>> kinds;  // kind, sub-code (-1: none)
    };
    // A delay of 0 leaves out the 5/13 block and gives seven blocks. A delay of 30001 adds it at
    // index 6, so the kind 10 block stays last.
    const row rows[] = {
        {0, {{5, 15}, {5, 15}, {1, -1}, {1, -1}, {2, -1}, {5, 10}, {10, -1}}},
        {30001, {{5, 15}, {5, 15}, {1, -1}, {1, -1}, {2, -1}, {5, 10}, {5, 13}, {10, -1}}},
    };
    for (const row& r : rows) {
        config_settings s;
        s.wakeup_delay_ms = r.wakeup;
        const auto blocks = build_download_blocks(can, lin, s);
        // Must stop the test on a mismatch, because the loop and the fixed indexes below would
        // otherwise read past the shorter list.
        ASSERT_EQ(blocks.size(), r.kinds.size()) << r.wakeup;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].kind, r.kinds[i].first) << i;
            if (r.kinds[i].second >= 0) {
                EXPECT_EQ(blocks[i].payload[0], r.kinds[i].second) << i;
            }
        }
        // Filter blocks carry the channel in their first byte, the rest of the record's filter.
        EXPECT_EQ(blocks[1].payload[8], 1);
        // The filter starts at payload offset 8, so its enable byte is at 9, its id at 12 and its
        // mask at 16.
        EXPECT_EQ(blocks[1].payload[9], 1);
        EXPECT_EQ(rd32(blocks[1].payload + 12), 0x101u);
        EXPECT_EQ(rd32(blocks[1].payload + 16), 0x7F0u);
        // Controller block: the record's first 20 bytes, channel at payload offset 2.
        EXPECT_EQ(std::memcmp(blocks[3].payload, &can[1], 20), 0);
        EXPECT_EQ(blocks[3].payload[2], 1);
        EXPECT_EQ(std::memcmp(blocks[4].payload, &lin[0], sizeof lin[0]), 0);
        // Without a delay, index 6 holds the GPS block, so offset 8 there would mean something
        // else.
        if (r.wakeup) {
            EXPECT_EQ(rd32(blocks[6].payload + 8), r.wakeup);
        }
    }
}

TEST(ConfigBlocks, StorageAndGpsPayloads) {
    struct row {
        int disk_index;
        uint8_t disk_byte;
        bool gps;
        int rate_index;
        uint32_t period;
    };
    // Index 0 and the negative index give disk byte 0, while 1, 2 and 5 give 1. Only rate index 1
    // gives 500 ms; 0 and the out-of-range 7 and -3 give 1000 ms.
    const row rows[] = {{0, 0, false, 0, 1000},
                        {1, 1, true, 1, 500},
                        {2, 1, true, 0, 1000},
                        {-1, 0, true, 7, 1000},
                        {5, 1, false, -3, 1000}};
    for (const row& r : rows) {
        config_settings s{r.disk_index, 0, r.gps, r.rate_index};
        const auto blocks = build_download_blocks({}, {}, s);
        // With no channels and no wake-up block, storage is at index 0 and GPS at index 1.
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].payload[8], r.disk_byte) << r.disk_index;
        EXPECT_EQ(blocks[1].payload[0], 0);
        EXPECT_EQ(blocks[1].payload[8], r.gps ? 1 : 0);
        EXPECT_EQ(rd32(blocks[1].payload + 12), r.period) << r.rate_index;
    }
}

TEST(ConfigBlocks, DownloadChecks) {
    struct row {
        uint32_t wakeup;
        uint8_t enable, type;
        uint32_t id, mask;
        download_refusal expect;
    };
    // The wake-up rows put the edge between 30000, refused, and 30001, accepted, with 0 accepted
    // as well. Filter limits depend on the frame type: 0x7FF for type 0 and 0x1FFFFFFF for type 1,
    // for the id and the mask alike.
    const row rows[] = {
        {30000, 0, 0, 0, 0x7FF, download_refusal::wakeup_delay},
        {1, 0, 0, 0, 0x7FF, download_refusal::wakeup_delay},
        {0, 0, 0, 0, 0x7FF, download_refusal::none},
        {30001, 0, 0, 0, 0x7FF, download_refusal::none},
        {0, 1, 0, 0x7FF, 0x7FF, download_refusal::none},
        {0, 1, 0, 0x800, 0x7FF, download_refusal::filter_range},
        {0, 1, 0, 0x100, 0xFFF, download_refusal::filter_range},
        {0, 1, 1, 0x100, 0x1FFFFFFF, download_refusal::none},
        {0, 1, 1, 0x100, 0x20000000, download_refusal::filter_range},
        {0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, download_refusal::none},  // disabled: never checked
    };
    for (const row& r : rows) {
        can_channel_config c = default_can_channel_config(0);
        c.filter_enable = r.enable;
        c.filter_frame_type = r.type;
        c.filter_id = r.id;
        c.filter_mask = r.mask;
        // The record under test is second, behind a default one, so a check that looked at the
        // first record alone would miss it.
        EXPECT_EQ(check_download({default_can_channel_config(1), c}, r.wakeup), r.expect)
            << r.wakeup << " id=" << std::hex << r.id << " mask=" << r.mask;
    }
}

TEST(ConfigBlocks, UploadRebuildsRecords) {
    // What a download of these records writes is what an upload gives back.
    std::vector<can_channel_config> can = {can_channel(0), can_channel(1)};
    can[1].arbitration = {1, 63, 16, 15};
    // 40 MHz / 1 / (15 + 4 + 1) gives the 2,000,000 expected below. The bit rate fields are not
    // set here, so the rebuild has to work them out from the timing.
    can[1].data = {1, 15, 4, 3};
    can[1].controller_type = 2;
    can[1].controller_mode = 3;
    can[1].resistor = 1;
    can[1].filter_frame_type = 1;
    can[1].filter_mask = 0x1FFFF000;
    lin_channel_config lin = default_lin_channel_config(0);
    lin.bitrate = 10417;
    lin.options = 0x91;
    auto blocks = build_download_blocks(can, {lin}, config_settings{});

    // Starts with too many records, made for channel 9, so that leftovers would show: the rebuild
    // must cut five CAN records to two and three LIN records to one.
    std::vector<can_channel_config> got_can(5, default_can_channel_config(9));
    std::vector<lin_channel_config> got_lin(3, default_lin_channel_config(9));
    rebuild_records_from_blocks(blocks, got_can, got_lin);
    ASSERT_EQ(got_can.size(), 2u);
    ASSERT_EQ(got_lin.size(), 1u);
    EXPECT_EQ(got_can[1].arbitration_bitrate, 500000u);  // 40 MHz / 1 / (63 + 16 + 1)
    EXPECT_EQ(got_can[1].data_bitrate, 2000000u);
    for (size_t i = 0; i < 2; ++i) {
        // A controller block carries just these 20 bytes; the filter travels in its own block and
        // is compared separately.
        EXPECT_EQ(std::memcmp(&got_can[i], &can[i], 20), 0) << i;
        EXPECT_EQ(filter_block_of(got_can[i]), filter_block_of(can[i])) << i;
    }
    EXPECT_EQ(std::memcmp(&got_lin[0], &lin, sizeof lin), 0);

    // A filter block for a channel no controller block named changes nothing; a channel
    // without one keeps the open standard filter.
    blocks.erase(blocks.begin());  // channel 0's filter
    // After the erase, blocks[0] is channel 1's filter. Its copy replaces the last block and is
    // then renumbered to channel 7, which has no controller block.
    blocks.back() = blocks[0];
    blocks.back().payload[8] = 7;
    // Reuses the records of the first rebuild, so channel 0's enabled filter from that run must be
    // reset and not carried over.
    rebuild_records_from_blocks(blocks, got_can, got_lin);
    EXPECT_EQ(got_can[0].filter_enable, 0);
    EXPECT_EQ(got_can[0].filter_mask, 0x7FFu);
    EXPECT_EQ(got_can[1].filter_mask, 0x1FFFF000u);
}

TEST(ConfigBlocks, GpsAndFilterChecks) {
    const auto gps_block = [](uint8_t first, uint8_t enable, uint32_t period) {
        dev_config_block b{};
        b.kind = config_kind_gps;
        b.payload[0] = first;
        b.payload[8] = enable;
        std::memcpy(b.payload + 12, &period, 4);
        return b;
    };
    // There is no result without a GPS block, with a first byte other than 0, or with a period
    // that fits neither rate, such as 250 ms.
    EXPECT_FALSE(read_gps_block({}));
    EXPECT_FALSE(read_gps_block({gps_block(1, 1, 500)}));
    EXPECT_FALSE(read_gps_block({gps_block(0, 1, 250)}));
    const auto g = read_gps_block({gps_block(0, 1, 500), gps_block(0, 0, 1000)});  // the first counts
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->enable);
    EXPECT_EQ(g->rate_index, 1);
    // The expected payload is recording on at rate index 1, that is 500 ms. A difference in either
    // the period or the enable byte breaks the match.
    EXPECT_TRUE(gps_matches({gps_block(0, 1, 500)}, gps_payload(true, 1)));
    EXPECT_FALSE(gps_matches({gps_block(0, 1, 1000)}, gps_payload(true, 1)));
    EXPECT_FALSE(gps_matches({gps_block(0, 0, 500)}, gps_payload(true, 1)));

    const filter_bytes a = filter_block_of(can_channel(0));
    const filter_bytes b = filter_block_of(can_channel(1));
    filter_bytes a_other_spare = a;
    a_other_spare[3] = 0x55;  // bytes 3 and 12-15 are not compared
    a_other_spare[15] = 0x66;
    filter_bytes a_other_id = a;
    a_other_id[4] ^= 1;
    // The order of the filters does not count, nor do the spare bytes.
    EXPECT_TRUE(filters_match({b, a_other_spare}, {a, b}));
    EXPECT_TRUE(filters_match({}, {}));
    EXPECT_FALSE(filters_match({a}, {a, b}));
    EXPECT_FALSE(filters_match({a_other_id, b}, {a, b}));
    // Both lists have two entries and each left one occurs on the right, yet b has no partner. A
    // plain "is it contained" test would accept this.
    EXPECT_FALSE(filters_match({a, a}, {a, b}));
}
