#pragma once
// Minimal PNG encoder for test images of any channel count and bit depth (filter 0 rows,
// one zlib stream), so the loader is checked against files we did not draw with it.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

inline void png_put32(std::vector<unsigned char>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
}

inline void png_chunk(std::vector<unsigned char>& out, const char* type,
                      const std::vector<unsigned char>& data) {
    png_put32(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    png_put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA. `sample(x, y, c)` gives each sample (0-255
// for 8 bits, 0-65535 for 16).
template <typename F>
std::vector<unsigned char> make_png(int w, int h, int channels, int bits, F sample) {
    static const unsigned char colour_type[] = {0, 0, 4, 2, 6};
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                if (bits == 16) raw.push_back(static_cast<unsigned char>(v >> 8));
                raw.push_back(static_cast<unsigned char>(v));
            }
    }
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(zlen);
    compress(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(zlen);

    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> ihdr;
    png_put32(ihdr, static_cast<uint32_t>(w));
    png_put32(ihdr, static_cast<uint32_t>(h));
    ihdr.push_back(static_cast<unsigned char>(bits));
    ihdr.push_back(colour_type[channels]);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}
