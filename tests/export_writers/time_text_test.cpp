/*
 * Checks how UTC microsecond counts and packed date words become text, in a display form and a
 * form for file names. Fixed rows pin the exact spelling, random times compare the split into
 * calendar fields with the C library, and failing input must give empty text.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <random>

#include "export/time_text.h"
#include "qm_os/local_time.h"

using namespace qm_logger;

// The fraction is cut, not rounded: 1709251199999999 ends in .999999 seconds and still reads
// 23:59:59. The file form has an underscore for each slash and colon.
TEST(TimeText, FormatsWithoutPaddingAndSlashAfterDay) {
    struct row {
        uint64_t micros;
        const char* text;
        const char* file;
    };
    const row rows[] = {
        {0, "1970/1/1/ 0:0:0", "1970_1_1_ 0_0_0"},
        {1704442029000000ull, "2024/1/5/ 8:7:9", "2024_1_5_ 8_7_9"},
        {1709251199999999ull, "2024/2/29/ 23:59:59", "2024_2_29_ 23_59_59"},
        {1700000000123456ull, "2023/11/14/ 22:13:20", "2023_11_14_ 22_13_20"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(format_utc_micros(r.micros), r.text) << r.micros;
        EXPECT_EQ(format_utc_micros_for_file(r.micros), r.file) << r.micros;
    }
    utc_time_parts p;
    ASSERT_TRUE(split_utc_micros(1700000000123456ull, p));
    EXPECT_EQ(p.micros, 123456u);
}

TEST(TimeText, SplitAgreesWithTheCLibrary) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t micros = rng() % (253402300800ull * 1000000ull);  // up to year 9999
        const time_t secs = static_cast<time_t>(micros / 1000000u);
        const std::optional<std::tm> utc = qm_os::utc_time(secs);
        ASSERT_TRUE(utc.has_value());
        const std::tm& tm = *utc;
        utc_time_parts p;
        ASSERT_TRUE(split_utc_micros(micros, p));
        ASSERT_EQ(p.year, tm.tm_year + 1900) << micros;
        ASSERT_EQ(p.month, tm.tm_mon + 1) << micros;
        ASSERT_EQ(p.day, tm.tm_mday) << micros;
        ASSERT_EQ(p.hour, tm.tm_hour) << micros;
        ASSERT_EQ(p.minute, tm.tm_min) << micros;
        ASSERT_EQ(p.second, tm.tm_sec) << micros;
        ASSERT_EQ(p.micros, micros % 1000000u);
    }
}

TEST(TimeText, FailedSplitAndMissingValueGiveEmptyText) {
    utc_time_parts p;
    // UINT64_MAX microseconds is over 584,000 years after 1970, far past 65535.
    EXPECT_FALSE(split_utc_micros(UINT64_MAX, p));  // beyond a 16-bit year
    EXPECT_EQ(format_utc_micros(UINT64_MAX), "");
    EXPECT_EQ(format_utc_micros_for_file(UINT64_MAX), "");
    EXPECT_EQ(format_utc_micros_for_file(std::nullopt), "");
}

TEST(TimeText, PackedDateTime) {
    // The year or hour sits from bit 16 up, the month or minute in bits 8 to 15, the day or second
    // in the low byte.
    EXPECT_EQ(format_packed_date_time(2025u << 16 | 3u << 8 | 7u, 9u << 16 | 5u << 8 | 0u),
              "2025/3/7/ 9:5:0");
    EXPECT_EQ(format_packed_date_time(2024u << 16 | 12u << 8 | 31u, 23u << 16 | 59u << 8 | 58u),
              "2024/12/31/ 23:59:58");
    // Ranges are not checked: month 0 and day 0 print as they are.
    EXPECT_EQ(format_packed_date_time(0, 0), "0/0/0/ 0:0:0");
}
