// Locale-free number formatting for the export text files.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace qm_gui_logger_detail::text_format {

inline void dec(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Upper-case hexadecimal without padding.
inline void hex(std::string& out, uint64_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char buf[16];
    char* p = buf + sizeof buf;
    do {
        *--p = digits[v & 0xF];
        v >>= 4;
    } while (v);
    out.append(p, buf + sizeof buf);
}

// One byte as two upper-case hexadecimal digits.
inline void hex2(std::string& out, uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const char pair[2] = {digits[b >> 4], digits[b & 0xF]};
    out.append(pair, 2);
}

// Fixed notation with six decimals, as printf("%.6f") in the classic locale.
inline void fixed6(std::string& out, double v) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

// Microseconds as seconds with six decimals. Below 2^32 s the integer split gives exactly the
// digits of the double quotient; beyond that the double itself is written.
inline void seconds6(std::string& out, uint64_t micros) {
    if (micros / 1000000u < (uint64_t{1} << 32)) {
        dec(out, micros / 1000000u);
        char frac[7];
        uint32_t f = static_cast<uint32_t>(micros % 1000000u);
        for (int i = 6; i >= 1; --i) {
            frac[i] = static_cast<char>('0' + f % 10);
            f /= 10;
        }
        frac[0] = '.';
        out.append(frac, 7);
    } else {
        fixed6(out, static_cast<double>(micros) / 1000000.0);
    }
}

}  // namespace qm_gui_logger_detail::text_format
