/*
 * Checks conversion between wide strings, UTF-8 and filesystem paths. Going to UTF-8 or a path
 * refuses text that cannot be represented, while reading UTF-8 replaces broken sequences and still
 * returns a string.
 */
#include <gtest/gtest.h>

#include "export/wide_path.h"

using namespace qm_logger;

TEST(WidePath, Utf8BothWays) {
    const std::wstring wide = L"Logger/\u65e5\u5fd7_\u00e9_\U0001F600.blf";
    const std::string utf8 = "Logger/\xe6\x97\xa5\xe5\xbf\x97_\xc3\xa9_\xf0\x9f\x98\x80.blf";
    ASSERT_EQ(utf8_from_wide(wide), utf8);
    EXPECT_EQ(wide_from_utf8(utf8), wide);
    const std::u8string as_utf8 = path_from_wide(wide)->u8string();
    EXPECT_EQ(std::string(as_utf8.begin(), as_utf8.end()), utf8);
}

TEST(WidePath, UnrepresentableAndBrokenText) {
    EXPECT_FALSE(utf8_from_wide(std::wstring(L"a") + wchar_t(0xDC00)));    // lone surrogate
    EXPECT_FALSE(utf8_from_wide(std::wstring(L"a") + wchar_t(0x110000)));  // beyond Unicode
    // The explicit length 3 keeps the NUL and the b; the literal alone would end at the a.
    EXPECT_FALSE(utf8_from_wide(std::wstring(L"a\0b", 3)));                // NUL inside a path
    EXPECT_FALSE(path_from_wide(std::wstring(1, wchar_t(0xD800))));
    // Broken UTF-8 becomes U+FFFD, one per broken sequence.
    EXPECT_EQ(wide_from_utf8("a\xff"
                             "b"),
              L"a\uFFFDb");
    EXPECT_EQ(wide_from_utf8("a\xe6\x97"), L"a\uFFFD");    // cut short
    EXPECT_EQ(wide_from_utf8("\xc0\xaf"), L"\uFFFD");      // overlong
    // These bytes would decode to U+D800; all three together give one replacement.
    EXPECT_EQ(wide_from_utf8("\xed\xa0\x80"), L"\uFFFD");  // encoded surrogate
}
