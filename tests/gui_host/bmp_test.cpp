/*
 * Writes small images with write_bmp and reads the files back byte by byte. The tests cover the
 * header, the bottom-up row order, the padding and both channel orders, then the inputs that must
 * be refused without leaving a file. Each test works in its own temporary folder, which is removed
 * when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp.h"

namespace fs = std::filesystem;

namespace {

struct temp_dir {
    fs::path path;
    temp_dir() {
        // mkdtemp overwrites the X characters in place, so it needs a writable string and not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "qm_bmp_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { fs::remove_all(path); }
};

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Reads a little-endian value: bytes 01 05 00 00 give 1 + 5 * 256 = 1281. The top byte is cast
// before its shift so that it does not reach the sign bit of an int.
uint32_t u32(const std::vector<uint8_t>& d, size_t o) {
    return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<uint32_t>(d[o + 3]) << 24;
}

// A 1281-wide image needs one padding byte per row; each pixel encodes its position.
TEST(bmp, layout_is_byte_exact_with_row_padding) {
    temp_dir dir;
    const int w = 1281, h = 3, pitch = w * 4 + 8;  // pitch wider than the row
    // The 8 extra bytes of each source row keep the value 0xEE, so a writer that ignored the pitch
    // would produce wrong pixels from the second row on.
    std::vector<uint8_t> src(static_cast<size_t>(pitch) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &src[static_cast<size_t>(y) * pitch + 4 * x];
            // Red holds the low byte of x and blue the rest: x = 1280 gives red 0 and blue 5.
            p[0] = static_cast<uint8_t>(x);       // R (red-first source)
            p[1] = static_cast<uint8_t>(y * 10);  // G
            p[2] = static_cast<uint8_t>(x >> 8);  // B
            p[3] = 0x7F;                          // A, dropped
        }
    const std::string out = (dir.path / "a.bmp").string();
    ASSERT_TRUE(write_bmp(out.c_str(), src.data(), w, h, pitch, false));
    const std::vector<uint8_t> d = read_all(out);

    const uint32_t row = 3844;  // 3 * 1281 = 3843, padded to a multiple of 4
    // The size is 54 + 3844 * 3 = 11586 bytes. Stopping here on a mismatch keeps the indexing
    // below inside the data.
    ASSERT_EQ(d.size(), 54 + row * h);
    const uint8_t expect_header[] = {'B', 'M'};
    EXPECT_EQ(d[0], expect_header[0]);
    EXPECT_EQ(d[1], expect_header[1]);
    EXPECT_EQ(u32(d, 2), 54 + row * h);
    EXPECT_EQ(u32(d, 6), 0u);
    EXPECT_EQ(u32(d, 10), 54u);
    EXPECT_EQ(u32(d, 14), 40u);
    EXPECT_EQ(u32(d, 18), 1281u);
    EXPECT_EQ(u32(d, 22), 3u);
    EXPECT_EQ(d[26] | d[27] << 8, 1);
    EXPECT_EQ(d[28] | d[29] << 8, 24);
    EXPECT_EQ(u32(d, 30), 0u);
    EXPECT_EQ(u32(d, 34), row * h);
    EXPECT_EQ(u32(d, 38), 2835u);
    EXPECT_EQ(u32(d, 42), 2835u);
    EXPECT_EQ(u32(d, 46), 0u);
    EXPECT_EQ(u32(d, 50), 0u);

    for (int file_row = 0; file_row < h; ++file_row) {
        const int y = h - 1 - file_row;  // bottom row first
        const size_t base = 54 + static_cast<size_t>(file_row) * row;
        // 255 and 256 lie on either side of the step in blue, and 1280 is the last pixel before
        // the padding.
        for (int x : {0, 1, 255, 256, 1280}) {
            const size_t o = base + 3 * static_cast<size_t>(x);
            EXPECT_EQ(d[o + 0], static_cast<uint8_t>(x >> 8)) << "blue at " << x << "," << y;
            EXPECT_EQ(d[o + 1], static_cast<uint8_t>(y * 10)) << "green at " << x << "," << y;
            EXPECT_EQ(d[o + 2], static_cast<uint8_t>(x)) << "red at " << x << "," << y;
        }
        EXPECT_EQ(d[base + row - 1], 0) << "padding of row " << file_row;
    }
}

// The file starts out 5000 bytes long, so the exact size check also proves that the old content
// was cut off.
TEST(bmp, blue_first_source_is_copied_as_is_and_file_is_replaced) {
    temp_dir dir;
    const std::string out = (dir.path / "b.bmp").string();
    { std::ofstream(out) << std::string(5000, 'x'); }
    const uint8_t px[] = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1, B,G,R,A
    ASSERT_TRUE(write_bmp(out.c_str(), px, 2, 1, 8, true));
    const std::vector<uint8_t> d = read_all(out);
    // Two pixels take 6 bytes, padded to 8. The fourth byte of each pixel, 4 and 8 here, is
    // dropped.
    ASSERT_EQ(d.size(), 54u + 8u);
    const std::vector<uint8_t> pixels(d.begin() + 54, d.end());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 5, 6, 7, 0, 0}));
}

// Each row breaks one thing: a null or empty path, null pixels, a zero width, a negative height,
// and a pitch of 7 where two pixels need 8.
TEST(bmp, refusals_write_nothing) {
    temp_dir dir;
    const std::string out = (dir.path / "c.bmp").string();
    const uint8_t px[16] = {};
    struct {
        const char* path;
        const uint8_t* pixels;
        int w, h, pitch;
    } cases[] = {
        {nullptr, px, 1, 1, 4},     {"", px, 1, 1, 4},           {out.c_str(), nullptr, 1, 1, 4},
        {out.c_str(), px, 0, 1, 4}, {out.c_str(), px, 1, -1, 4}, {out.c_str(), px, 2, 1, 7},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(write_bmp(c.path, c.pixels, c.w, c.h, c.pitch, false));
        EXPECT_FALSE(fs::exists(out));
    }
    // The folder "missing" is not created, so opening the file fails although the other arguments
    // are valid.
    const std::string unwritable = (dir.path / "missing" / "d.bmp").string();
    EXPECT_FALSE(write_bmp(unwritable.c_str(), px, 1, 1, 4, false));
}

}  // namespace
