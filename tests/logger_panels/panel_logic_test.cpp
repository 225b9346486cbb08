// Bit timing at the 40 MHz controller clock, the timing editor's choices, the filter and
// button texts, the LIN option bits and the GPS texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "channel_panels.h"
#include "qm_gui/text_logger.h"

using namespace qm_logger;

namespace {

// Checks the calculations and texts behind the panels directly, with no UI context. In the timing
// tests a bit has 1 + seg1 + seg2 quanta, the rate is 40 MHz divided by prescaler times quanta,
// and the sample point is (1 + seg1) / quanta. Most tests are tables of inputs and expected
// results; check_timing is the shared path for rate picks and also confirms that the other phase
// stays as it was. Records are built afresh for the cases, so the tests do not depend on each
// other.
constexpr qm_gui_language en = qm_gui_lang_en;

// The rate and the prescaler are inputs, and the prescaler is also expected back unchanged. The
// rest is what timing_from_rate should produce, with the sample point as text with one decimal.
struct timing_case {
    uint32_t rate;
    uint8_t prescaler;
    uint8_t seg1, seg2, sjw;
    const char* sample_point;
};

void check_timing(can_phase phase, const timing_case& tc) {
    can_channel_config c = default_can_channel_config(0);
    // The prescaler has to be in place before the rate is applied, because the number of quanta is
    // worked out from it.
    can_phase_timing(c, phase).prescaler = tc.prescaler;
    timing_from_rate(c, phase, tc.rate);
    const can_bit_timing& t = can_phase_timing(c, phase);
    SCOPED_TRACE(testing::Message() << tc.rate << " bit/s, prescaler " << int(tc.prescaler));
    // The rate reads back as requested even where the segments cannot produce it, as in the cases
    // that leave no whole quantum.
    EXPECT_EQ(can_phase_bitrate(c, phase), tc.rate);
    EXPECT_EQ(t.prescaler, tc.prescaler) << "the prescaler is never changed";
    EXPECT_EQ(t.seg1, tc.seg1);
    EXPECT_EQ(t.seg2, tc.seg2);
    EXPECT_EQ(t.sjw, tc.sjw);
    EXPECT_EQ(can_sample_point_text(t), tc.sample_point);
    // The other phase is left alone.
    const can_channel_config d = default_can_channel_config(0);
    if (phase == can_phase::arbitration) {
        EXPECT_EQ(std::memcmp(&c.data, &d.data, 4), 0);
        EXPECT_EQ(c.data_bitrate, d.data_bitrate);
    } else {
        EXPECT_EQ(std::memcmp(&c.arbitration, &d.arbitration, 4), 0);
        EXPECT_EQ(c.arbitration_bitrate, d.arbitration_bitrate);
    }
}

// The eight arbitration rates at prescalers 1 and 2; the data list holds the last five.
const timing_case k_rates[] = {
    {125000, 1, 255, 64, 63, "80.0"}, {250000, 1, 127, 32, 31, "80.0"}, {500000, 1, 63, 16, 15, "80.0"},
    {1000000, 1, 31, 8, 7, "80.0"},   {2000000, 1, 15, 4, 3, "80.0"},   {4000000, 1, 7, 2, 1, "80.0"},
    {5000000, 1, 5, 2, 1, "75.0"},    {8000000, 1, 3, 1, 1, "80.0"},    {125000, 2, 127, 32, 31, "80.0"},
    {250000, 2, 63, 16, 15, "80.0"},  {500000, 2, 31, 8, 7, "80.0"},    {1000000, 2, 15, 4, 3, "80.0"},
    {2000000, 2, 7, 2, 1, "80.0"},    {4000000, 2, 3, 1, 1, "80.0"},    {5000000, 2, 2, 1, 1, "75.0"},
    {8000000, 2, 0, 1, 1, "50.0"},
};

}  // namespace

TEST(CanTiming, EveryArbitrationAndDataRateAtPrescalersOneAndTwo) {
    // The quanta are rounded down, and so is the 80 % share in front of the sample point. For 5
    // Mbit/s at prescaler 1 there are 8 quanta: 6.4 becomes 6, so seg1 is 5, seg2 is 2 and the
    // sample point is 75 %. For 8 Mbit/s at prescaler 2, 2.5 quanta become 2, split into 1 + 0 +
    // 1. SJW is seg2 - 1, but at least 1.
    for (const timing_case& tc : k_rates) check_timing(can_phase::arbitration, tc);
    for (const timing_case& tc : k_rates) {
        // Rates below 1 Mbit/s are not in the data list, so they are left out for that phase.
        if (tc.rate >= 1000000) check_timing(can_phase::data, tc);
    }
}

TEST(CanTiming, PrescalerZeroCountsAsOneAndTooFewQuantaNeverWrap) {
    // The stored prescaler stays 0, but the segments come out as for prescaler 1: 80 quanta, 1 +
    // 63 + 16.
    check_timing(can_phase::arbitration, {500000, 0, 63, 16, 15, "80.0"});
    // 8000 kbps at prescaler 20 leaves no whole quantum: the segments stop at zero instead of
    // wrapping round to 255.
    check_timing(can_phase::arbitration, {8000000, 20, 0, 0, 1, "100.0"});
    // 40 MHz / 10 / 5 Mbit/s is 0.8, so no whole quantum is left. Both segments stop at 0, SJW
    // stays at 1, and the remaining single quantum reads as a sample point of 100 %.
    check_timing(can_phase::data, {5000000, 10, 0, 0, 1, "100.0"});
}

TEST(CanTiming, PrescalerCandidates) {
    // A candidate has to divide the quanta available at prescaler 1 and leave more than 2 per bit.
    // At 500 kbps there are 80 quanta: prescaler 20 leaves 4 and is offered, 40 would leave 2 and
    // is not. A rate of 0 gives the same list as a rate of 1.
    const struct {
        uint32_t rate;
        std::vector<uint32_t> expected;
    } cases[] = {
        {500000, {1, 2, 4, 5, 8, 10, 16, 20}},
        {8000000, {1}},
        {125000, {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 64, 80}},
        // Rates far below the lists (a configuration from the device): only prescalers that
        // fit their byte are offered.
        {1, {1, 2, 4, 5, 8, 10, 16, 20, 25, 32, 40, 50, 64, 80, 100, 125, 128, 160, 200, 250}},
        {0, {1, 2, 4, 5, 8, 10, 16, 20, 25, 32, 40, 50, 64, 80, 100, 125, 128, 160, 200, 250}},
        {20000000, {}},  // 2 quanta per bit
        {50000000, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(can_prescaler_candidates(c.rate), c.expected) << c.rate;
}

TEST(CanTiming, Seg1PickKeepsBitLengthAndFitsBytes) {
    can_bit_timing t{1, 63, 16, 15};
    // seg2 takes what the bit has left: 80 - 1 - 10 = 69. The sample point moves to 11 / 80, or
    // 13.75 %.
    ASSERT_TRUE(can_pick_seg1(t, 80, 10));
    EXPECT_EQ(t.seg1, 10);
    EXPECT_EQ(t.seg2, 69);
    EXPECT_EQ(t.sjw, 15) << "SJW is picked on its own";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(can_sample_point_percent(t)));
    EXPECT_STREQ(text, "13.750");

    // Offered ranges: seg1 and tq - seg1 - 1 both fit a byte and seg2 is not negative.
    const struct {
        uint32_t tq, first, last;
        bool empty;
    } ranges[] = {
        {80, 1, 79, false},   {320, 64, 255, false},  {256, 1, 255, false},
        {257, 1, 255, false}, {511, 255, 255, false}, {2, 1, 1, false},
        {512, 0, 0, true},    {1, 0, 0, true},        {0, 0, 0, true},
    };
    // At 320 quanta seg1 starts at 64, because 320 - 64 - 1 = 255 is the largest seg2 a byte can
    // hold. At 511 only 255 is left, and at 512 seg1 would have to be 256, so the range is empty.
    // With 1 quantum even the smallest seg1 would make seg2 negative.
    for (const auto& r : ranges) {
        const can_seg1_range got = can_seg1_choices(r.tq);
        EXPECT_EQ(got.empty(), r.empty) << r.tq;
        // The bounds are compared only for a range that has entries.
        if (!r.empty) {
            EXPECT_EQ(got.first, r.first) << r.tq;
            EXPECT_EQ(got.last, r.last) << r.tq;
        }
    }

    // Picks that would not fit are refused and leave the timing as it was.
    const struct {
        uint32_t tq, v;
    } refused[] = {{320, 256}, {320, 300}, {320, 10}, {80, 80}, {80, 0}, {600, 255}};
    // The picks fail for different reasons: 256 and 300 do not fit a byte, 10 of 320 would need a
    // seg2 of 309, 80 of 80 a seg2 of -1, 0 lies below the smallest seg1, and 255 of 600 would
    // need a seg2 of 344.
    for (const auto& r : refused) {
        can_bit_timing u{1, 63, 16, 15};
        EXPECT_FALSE(can_pick_seg1(u, r.tq, r.v)) << r.tq << "/" << r.v;
        EXPECT_EQ(u.seg1, 63);
        EXPECT_EQ(u.seg2, 16);
    }
    // The edges that do fit.
    can_bit_timing u{1, 0, 0, 1};
    ASSERT_TRUE(can_pick_seg1(u, 320, 255));
    EXPECT_EQ(u.seg2, 64);
    ASSERT_TRUE(can_pick_seg1(u, 320, 64));
    EXPECT_EQ(u.seg2, 255);
    ASSERT_TRUE(can_pick_seg1(u, 80, 79));
    EXPECT_EQ(u.seg2, 0);
}

// A prescaler pick keeps the channel's rate: the segments follow so that the device is sent
// the rate the panel shows, at the sample point nearest the old one.
TEST(CanTiming, PrescalerPickKeepsTheRateAndTheSamplePoint) {
    const struct {
        uint32_t rate;
        can_bit_timing before;
        uint32_t prescaler;
        uint8_t seg1, seg2, sjw;
    } picks[] = {
        {500000, {1, 63, 16, 15}, 2, 31, 8, 8},   // 80 % kept; SJW within seg2
        {500000, {1, 63, 16, 15}, 20, 2, 1, 1},   // 4 quanta: 75 % is nearest
        {500000, {2, 31, 8, 7}, 1, 63, 16, 7},    // back to 80 quanta
        {500000, {1, 55, 24, 3}, 4, 13, 6, 3},    // 70 % at 20 quanta
        {125000, {1, 255, 64, 63}, 40, 5, 2, 2},  // 8 quanta: 75 % is nearest
        {2000000, {1, 0, 0, 1}, 2, 7, 2, 1},      // an empty timing aims at 80 %
    };
    // Unlike a rate pick, a prescaler pick keeps the old SJW and only lowers it when it exceeds
    // the new seg2. In the first row 40 quanta give 31 and 8, and SJW drops from 15 to 8, where
    // timing_from_rate would set 7. In the fourth row 56 / 80 is 70 %, so 20 quanta put 14 before
    // the sample point: seg1 13 and seg2 6, with SJW still 3.
    for (const auto& p : picks) {
        can_bit_timing t = p.before;
        SCOPED_TRACE(testing::Message() << p.rate << " bit/s, prescaler " << p.prescaler);
        ASSERT_TRUE(can_pick_prescaler(t, p.rate, p.prescaler));
        EXPECT_EQ(t.prescaler, p.prescaler);
        EXPECT_EQ(t.seg1, p.seg1);
        EXPECT_EQ(t.seg2, p.seg2);
        EXPECT_EQ(t.sjw, p.sjw);
        EXPECT_EQ(can_bit_timing_bitrate(t), p.rate) << "what is sent is what is shown";
    }
    // No whole split (the bit would need more quanta than the bytes hold, or the prescaler does
    // not divide it): refused, nothing changed.
    const struct {
        uint32_t rate, prescaler;
    } refused[] = {{10000, 1}, {10000, 2}, {500000, 3}, {500000, 0}, {500000, 256}};
    // A bit can hold at most 1 + 255 + 255 = 511 quanta, while 10 kbps needs 4000 at prescaler 1
    // and 2000 at prescaler 2. At 500 kbps the 80 quanta do not divide by 3; 0 is no divider, and
    // 256 does not fit the prescaler's byte.
    for (const auto& r : refused) {
        can_bit_timing t{1, 63, 16, 15};
        EXPECT_FALSE(can_pick_prescaler(t, r.rate, r.prescaler)) << r.rate << "/" << r.prescaler;
        EXPECT_EQ(t.prescaler, 1);
        EXPECT_EQ(t.seg1, 63);
        EXPECT_EQ(t.seg2, 16);
        EXPECT_EQ(t.sjw, 15);
    }
}

TEST(CanFilter, FullMaskFollowsTheFrameType) {
    const struct {
        uint8_t from;
        uint32_t mask;
        uint8_t to;
        uint32_t expected;
    } cases[] = {
        {0, 0x7FF, 1, 0x1FFFFFFF},      {0, 0x700, 1, 0x700}, {1, 0x1FFFFFFF, 0, 0x7FF}, {1, 0x7FF, 0, 0x7FF},
        {1, 0x1FFFF000, 0, 0x1FFFF000}, {0, 0x7FF, 0, 0x7FF},  // no change of type, nothing happens
    };
    // The mask is replaced only if the type changes and the mask was the full one of the old type.
    // A mask set by hand stays, even 0x1FFFF000, which is wider than an 11-bit standard
    // identifier.
    for (const auto& c : cases) {
        can_channel_config r = default_can_channel_config(0);
        r.filter_frame_type = c.from;
        r.filter_mask = c.mask;
        r.filter_id = 0x123;
        can_set_filter_frame_type(r, c.to);
        EXPECT_EQ(r.filter_frame_type, c.to);
        EXPECT_EQ(r.filter_mask, c.expected) << int(c.from) << "->" << int(c.to) << " " << c.mask;
        EXPECT_EQ(r.filter_id, 0x123u) << "the identifier is never touched";
    }
}

TEST(CanTexts, SamplingAndFilterButtons) {
    can_channel_config c = default_can_channel_config(0);
    EXPECT_EQ(can_sampling_button_text(c, en), "Arbitration Field: 80.0%  Data Field: 80.0%");
    c.controller_type = 2;
    timing_from_rate(c, can_phase::data, 5000000);
    // 5 Mbit/s gives 8 quanta, with 6 of them up to the sample point: 75 %.
    EXPECT_EQ(can_sampling_button_text(c, en), "Arbitration Field: 80.0%  Data Field: 75.0%");
    // Type 0 drops the data part from the text, although the data timing is still in the record.
    c.controller_type = 0;
    timing_from_rate(c, can_phase::arbitration, 5000000);
    EXPECT_EQ(can_sampling_button_text(c, en), "Arbitration Field: 75.0%");
    // Position 0 means that the German text starts with the translated field name.
    EXPECT_EQ(can_sampling_button_text(c, qm_gui_lang_de)
                  .find(qm_gui_tr(qm_gui_txt::arbitration_field, qm_gui_lang_de)),
              0u);

    EXPECT_EQ(can_filter_button_text(c, en), "Disable");
    c.filter_enable = 1;
    c.filter_id = 0x7E0;
    // The identifier and mask appear only while the filter is on, in upper-case hex without
    // leading zeros.
    EXPECT_EQ(can_filter_button_text(c, en), "Enable  ID=7E0  MASK=7FF");
    c.filter_id = 0x18DAF110;
    c.filter_mask = 0x1FFFFFFF;
    EXPECT_EQ(can_filter_button_text(c, en), "Enable  ID=18DAF110  MASK=1FFFFFFF");
}

TEST(LinOptions, ProtocolAndFlagBits) {
    EXPECT_EQ(lin_shown_protocol(0x02), 2);
    // The protocol is in the low four bits, so 0x93 shows 3 whatever the upper bits are. Values
    // above 3 fall back to 2.
    EXPECT_EQ(lin_shown_protocol(0x93), 3);
    EXPECT_EQ(lin_shown_protocol(0x07), 2) << "an unknown protocol shows LIN_PROTOCOL_21";
    EXPECT_EQ(lin_shown_protocol(0x0F), 2);
    // Picking a protocol replaces bits 0-3 only.
    EXPECT_EQ(lin_options_with_protocol(0x97, 0), 0x90);
    EXPECT_EQ(lin_options_with_protocol(0x67, 3), 0x63);
    const struct {
        uint8_t options, bit;
        bool on;
        uint8_t expected;
    } bits[] = {
        {0x02, lin_options_hold_low_in_stop, true, 0x82},
        {0x82, lin_options_hold_low_in_stop, false, 0x02},
        {0x02, lin_options_listen_assigned_only, true, 0x12},
        {0xFF, lin_options_listen_assigned_only, false, 0xEF},
        {0x62, lin_options_hold_low_in_stop, true, 0xE2},
        {0x12, lin_options_listen_assigned_only, true, 0x12},
    };
    // Only the named bit may change: switching 0x10 off turns 0xFF into 0xEF, and setting a bit
    // that is already set leaves 0x12 as it is.
    for (const auto& b : bits) {
        EXPECT_EQ(lin_options_with_bit(b.options, b.bit, b.on), b.expected)
            << int(b.options) << "/" << int(b.bit);
    }
}

TEST(GpsTexts, FormatCoordinate) {
    const struct {
        float v;
        uint8_t h;
        const char* expected;
    } cases[] = {
        {4807.5f, 'N', "48\xC2\xB0 7' 30.00\" N"},
        // From the stored single-precision value 4807.0380859375: 2.29 seconds, not 2.28.
        {4807.038f, 'N', "48\xC2\xB0 7' 2.29\" N"},
        {1131.0f, 'E', "11\xC2\xB0 31' 0.00\" E"},
        {12000.0f, 'W', "120\xC2\xB0 0' 0.00\" W"},
        {0.0f, 'S', "0\xC2\xB0 0' 0.00\" S"},
        {59.9999f, 'N', "0\xC2\xB0 59' 59.99\" N"},
        {4807.5f, 0, "--"},
        {0.0f, 0, "--"},
    };
    // The number is degrees times 100 plus minutes: 4807.5 is 48 degrees and 7.5 minutes, so 7'
    // 30". The hemisphere letter decides whether there is a position: 0.0 with 'S' is a valid
    // coordinate, while a letter of 0 gives "--" for any value in the table.
    for (const auto& c : cases) EXPECT_EQ(format_coordinate(c.v, c.h), c.expected) << c.v;
}

TEST(GpsTexts, EveryRowOfTheTable) {
    gps_record g{};
    g.timestamp = 1766200000123456ull;
    g.utc_time = 93005;
    g.utc_date = 71224;
    g.latitude = 4807.038f;
    g.longitude = 1131.0f;
    g.speed_knots = 10.0f;
    g.course = 84.4f;
    g.altitude = 545.4f;
    g.ns = 'N';
    g.ew = 'E';
    g.satellites = 9;
    g.channel_validity = 0x21;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FTimestamp (us)", "1766200000123456"},
        {"UTCTime (hhmmss)", "093005 (09:30:05 UTC)"},
        {"UTCDate (ddmmyy)", "071224 (2024-12-07)"},
        {"Latitude (ddmm.mmmm)", "4807.03809 (48\xC2\xB0 7' 2.29\" N)"},
        {"Longitude (dddmm.mmmm)", "1131 (11\xC2\xB0 31' 0.00\" E)"},
        {"Speed (knots)", "10 (18.52 km/h)"},
        {"Direct (deg)", "84.4000015 (84.40 deg clockwise from north)"},
        {"Altitude (m)", "545.400024 (545.40 m above sea level)"},
        {"N_S", "N (0x4E)"},
        {"E_W", "E (0x45)"},
        {"Satellite", "9"},
        {"FChnAndValid", "0x21"},
        {"Channel (zero-based)", "2"},
    };
    // The order of the rows counts too, because the checks below and the end-to-end test pick rows
    // by index.
    EXPECT_EQ(gps_trace_rows(g, en), expected);
    EXPECT_EQ(gps_fix_text(g, en), "Fix: Valid");

    // No hemisphere, no date, an invalid fix.
    g.ns = 0;
    g.ew = 0;
    g.utc_date = 0;
    // Bit 0 holds the validity and the upper four bits the channel, so clearing the bit still
    // leaves channel 2. For 0xF1 the channel is 15 and the fix is valid.
    g.channel_validity = 0x20;
    const auto rows = gps_trace_rows(g, en);
    EXPECT_EQ(rows[2].second, "000000 (--)");
    // Without a hemisphere letter the raw number stays visible and only the readable part becomes
    // "--".
    EXPECT_EQ(rows[3].second, "4807.03809 (--)");
    EXPECT_EQ(rows[4].second, "1131 (--)");
    EXPECT_EQ(rows[8].second, "- (0x00)");
    EXPECT_EQ(rows[9].second, "- (0x00)");
    EXPECT_EQ(rows[12].second, "2");
    EXPECT_EQ(gps_fix_text(g, en), "Fix: Invalid");
    g.channel_validity = 0xF1;
    EXPECT_EQ(gps_trace_rows(g, en)[12].second, "15");
    EXPECT_EQ(gps_fix_text(g, en), "Fix: Valid");

    // Labels and the in-sentence units follow the language.
    const auto de = gps_trace_rows(g, qm_gui_lang_de);
    EXPECT_EQ(de[0].first, qm_gui_tr(qm_gui_txt::ftimestamp_us, qm_gui_lang_de));
    EXPECT_NE(de[6].second.find(qm_gui_tr_lower(qm_gui_txt::deg_clockwise_from_north, qm_gui_lang_de)),
              std::string::npos);
}
