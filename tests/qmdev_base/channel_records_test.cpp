// Default CAN and LIN channel records, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/channel_records.h"

using namespace qm_logger;

namespace {

// Copies the raw memory of a record, so a comparison covers reserved and padding bytes as well as
// named fields. The caller must pass an n no larger than the object at p.
std::vector<uint8_t> bytes_of(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

TEST(ChannelRecords, DefaultCanRecordHasOnlyTheDocumentedNonZeroBytes) {
    can_channel_config c = default_can_channel_config(5);
    ASSERT_EQ(sizeof c, 44u);
    std::vector<uint8_t> want(44, 0);
    want[2] = 5;
    const uint8_t arb[4] = {1, 63, 16, 15}, dat[4] = {1, 15, 4, 3};
    std::memcpy(&want[4], arb, 4);
    std::memcpy(&want[8], dat, 4);
    want[13] = 1;
    want[28] = 0xFF;
    want[29] = 0x07;
    const uint32_t r1 = 500000, r2 = 2000000;
    std::memcpy(&want[36], &r1, 4);
    std::memcpy(&want[40], &r2, 4);
    EXPECT_EQ(bytes_of(&c, sizeof c), want);

    // The row {1, 63, 16, 15} gives 1 + 63 + 16 = 80 quanta per bit with the sample after 64 of
    // them, hence 80 %. At 500000 bit/s that means a 40 MHz clock, and the data row agrees: 1 + 15
    // + 4 = 20 quanta at 2000000 bit/s.
    EXPECT_EQ(can_bit_quanta(c.arbitration), 80u);
    EXPECT_EQ(can_bit_timing_bitrate(c.arbitration), 500000u);
    EXPECT_DOUBLE_EQ(can_bit_timing_sample_point(c.arbitration), 80.0);
    EXPECT_EQ(can_bit_timing_bitrate(c.data), 2000000u);
    EXPECT_EQ(can_bit_timing_bitrate(can_bit_timing{0, 63, 16, 15}), 500000u);  // prescaler 0 counts as 1
}

TEST(ChannelRecords, DefaultLinRecordHasOnlyKindChannelRateAndOptions) {
    lin_channel_config l = default_lin_channel_config(3);
    ASSERT_EQ(sizeof l, 1008u);
    std::vector<uint8_t> want(1008, 0);
    want[0] = 2;
    want[1] = 3;
    const uint32_t rate = 19200;
    std::memcpy(&want[8], &rate, 4);
    want[12] = 0x02;
    EXPECT_EQ(bytes_of(&l, sizeof l), want);
    EXPECT_EQ(lin_options_protocol(l.options), lin_protocol_21);
    // Switching the protocol must leave the other option bits alone: 0x92 becomes 0x93 and the
    // 0x90 part survives.
    EXPECT_EQ(lin_options_with_protocol(0x92, lin_protocol_j2602), 0x93);
}

TEST(ChannelRecords, RebuildReplacesEverythingWithIndexedDefaults) {
    // The vector starts with two records for channel 9, one of them edited, so a rebuild that
    // merely resized would leave wrong bytes at index 0 and 1.
    std::vector<can_channel_config> can(2, default_can_channel_config(9));
    can[0].resistor = 1;
    rebuild_can_channels(can, 12);
    ASSERT_EQ(can.size(), 12u);
    for (size_t i = 0; i < can.size(); ++i) {
        can_channel_config d = default_can_channel_config(uint8_t(i));
        EXPECT_EQ(std::memcmp(&can[i], &d, sizeof d), 0) << i;
    }
    std::vector<lin_channel_config> lin;
    rebuild_lin_channels(lin, 4);
    ASSERT_EQ(lin.size(), 4u);
    EXPECT_EQ(lin[3].channel, 3);
    rebuild_lin_channels(lin, 0);
    EXPECT_TRUE(lin.empty());
}

}  // namespace
