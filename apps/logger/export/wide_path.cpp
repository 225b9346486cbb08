/*
 * Converts between wide strings and UTF-8 by hand, independent of the locale, for 2-byte and
 * 4-byte wchar_t alike. The directions treat bad input differently: utf8_from_wide refuses the
 * whole string, so that path_from_wide cannot yield a path other than the one asked for, while
 * wide_from_utf8 puts in a replacement character and goes on.
 */
#include "wide_path.h"

namespace qm_logger {

std::optional<std::string> utf8_from_wide(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: join surrogate pairs.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const uint32_t low = static_cast<uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600
                    // (hexadecimal).
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // Pairs are already joined, so a surrogate left here is a lone one. Zero is refused too,
        // because it would end the name early in a system call.
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring wide_from_utf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        // These defaults stand for a stray continuation byte or an impossible lead byte: one
        // replacement character for one byte.
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else {
            size_t need = 0;
            uint32_t v = 0, min = 0;
            if ((b & 0xE0) == 0xC0) {
                need = 1;
                v = b & 0x1F;
                // `min` is the smallest value that needs this length; it rejects overlong forms
                // such as C0 80, which would decode to 0.
                min = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                need = 2;
                v = b & 0x0F;
                min = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                need = 3;
                v = b & 0x07;
                min = 0x10000;
            }
            if (need > 0) {
                size_t k = 1;
                for (; k <= need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
                    v = (v << 6) | (s[i + k] & 0x3F);
                // `k` reaches need + 1 only when all continuation bytes were present.
                if (k == need + 1 && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    c = v;
                    len = need + 1;
                } else {
                    // `k` is at least 1, so the loop moves on. For E2 82 41 it is 2: one
                    // replacement character covers the first two bytes, and 41 is still read as
                    // "A".
                    len = k;  // skip the broken sequence as far as it went
                }
            }
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                // A 2-byte wchar_t needs a surrogate pair here; the cast below would drop the
                // upper bits.
                out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                i += len;
                continue;
            }
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::optional<std::filesystem::path> path_from_wide(const std::wstring& text) {
    auto utf8 = utf8_from_wide(text);
    if (!utf8) return std::nullopt;
    // char8_t input is taken as UTF-8 whatever the process locale is.
    return std::filesystem::path(std::u8string(utf8->begin(), utf8->end()));
}

}  // namespace qm_logger
