/*
 * Turns a 4-bytes-per-pixel image into an uncompressed 24-bit bitmap file. Arguments and the total
 * size are checked before the file is opened, then a 54-byte header is built in memory and the
 * rows follow through one reused buffer. The header helpers store values byte by byte, so the
 * fields are little-endian on any host. A failure after opening returns false but leaves the
 * partial file on disk.
 */
#include "bmp.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool write_bmp(const char* path, const uint8_t* pixels, int width, int height, int pitch, bool blue_first) {
    if (!path || !*path || !pixels || width <= 0 || height <= 0) return false;
    // Compared in 64 bits because 4 * width can overflow int; a negative pitch is refused too.
    if (static_cast<int64_t>(pitch) < 4 * static_cast<int64_t>(width)) return false;
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked down to 16.
    const uint64_t row_size = (3ull * static_cast<uint64_t>(width) + 3ull) & ~3ull;
    const uint64_t data_size = row_size * static_cast<uint64_t>(height);
    if (data_size + 54 > 0xffffffffull) return false;  // does not fit the header's fields

    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<uint32_t>(54 + data_size));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<uint32_t>(width));
    put32(header + 22, static_cast<uint32_t>(height));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, static_cast<uint32_t>(data_size));
    put32(header + 38, 2835);
    put32(header + 42, 2835);

    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> row(row_size, 0);
    for (int y = height - 1; ok && y >= 0; --y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + 4 * static_cast<size_t>(x);
            uint8_t* d = row.data() + 3 * static_cast<size_t>(x);
            d[0] = blue_first ? s[0] : s[2];
            d[1] = s[1];
            d[2] = blue_first ? s[2] : s[0];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (std::fflush(f) != 0) ok = false;
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
