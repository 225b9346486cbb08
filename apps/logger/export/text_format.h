// Locale-free number formatting for the export text files. Each function writes at `p` and
// returns the end; callers make room first (see the bounds below).
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace qm_logger::text_format {

inline constexpr size_t max_dec = 20;
inline constexpr size_t max_seconds6 = 28;
inline constexpr size_t max_fixed6_float = 48;  // a float's range with six decimals and a sign

inline char* dec(char* p, uint64_t v) { return std::to_chars(p, p + max_dec, v).ptr; }

inline constexpr char hex_digits[] = "0123456789ABCDEF";

// Upper-case hexadecimal without padding.
inline char* hex(char* p, uint64_t v) {
    char buf[16];
    char* b = buf + sizeof buf;
    do {
        *--b = hex_digits[v & 0xF];
        v >>= 4;
    } while (v);
    const size_t n = static_cast<size_t>(buf + sizeof buf - b);
    std::memcpy(p, b, n);
    return p + n;
}

// "00" to "FF" one after another: a byte's two digits are one 2-byte copy.
inline constexpr auto hex_pairs = [] {
    std::array<char, 512> pairs{};
    for (size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = hex_digits[b >> 4];
        pairs[2 * b + 1] = hex_digits[b & 0xF];
    }
    return pairs;
}();

// One byte as two upper-case hexadecimal digits.
inline char* hex2(char* p, uint8_t b) {
    std::memcpy(p, &hex_pairs[2 * size_t{b}], 2);
    return p + 2;
}

inline char* text(char* p, const char* s, size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}

template <size_t N>
inline char* text(char* p, const char (&s)[N]) {
    return text(p, s, N - 1);
}

// A float in fixed notation with six decimals, as printf("%.6f") in the classic locale.
inline char* fixed6(char* p, float v) {
    return std::to_chars(p, p + max_fixed6_float, static_cast<double>(v), std::chars_format::fixed, 6).ptr;
}

// Microseconds as seconds with six decimals. Below 2^32 s the integer split gives exactly the
// digits of the double quotient; beyond that the double itself is written.
inline char* seconds6(char* p, uint64_t micros) {
    if (micros / 1000000u >= (uint64_t{1} << 32))
        return std::to_chars(p, p + max_seconds6, static_cast<double>(micros) / 1000000.0,
                             std::chars_format::fixed, 6)
            .ptr;
    p = dec(p, micros / 1000000u);
    uint32_t f = static_cast<uint32_t>(micros % 1000000u);
    p[0] = '.';
    for (int i = 6; i >= 1; --i) {
        p[i] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    return p + 7;
}

// Appends at most `max` bytes written by `fill(char*) -> char*` to `out`.
template <typename Fill>
inline void append(std::string& out, size_t max, Fill&& fill) {
    const size_t old = out.size();
    out.resize(old + max);
    char* end = fill(out.data() + old);
    out.resize(static_cast<size_t>(end - out.data()));
}

}  // namespace qm_logger::text_format
