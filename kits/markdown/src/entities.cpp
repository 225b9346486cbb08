/*
 * Turns one character reference into UTF-8 text. Numeric references are parsed digit by digit and
 * named ones are looked up in a small table; both end in the same encoder. Whatever does not read
 * as a known reference is handed back unchanged, so the caller can draw the result either way.
 */
#include "qm_md/entities.h"

#include <cstdint>

namespace qm_md {
namespace {

constexpr uint32_t k_replacement = 0xFFFD;

// Picks one to four bytes by the size of c: 0xE9 needs two and becomes C3 A9. Surrogates and
// values above 0x10FFFF are not checked here; decode_entity replaces them first.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

// The names documents actually use; the full HTML list is two thousand entries of little use
// in help text.
struct named_entity {
    std::string_view name;
    uint32_t code;
};
constexpr named_entity k_named[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},      {"trade", 0x2122}, {"deg", 0xB0},
    {"plusmn", 0xB1},  {"micro", 0xB5},   {"middot", 0xB7},   {"times", 0xD7},   {"divide", 0xF7},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"larr", 0x2190},  {"rarr", 0x2192},
    {"uarr", 0x2191},  {"darr", 0x2193},  {"le", 0x2264},     {"ge", 0x2265},    {"ne", 0x2260},
    {"euro", 0x20AC},
};

}  // namespace

std::string decode_entity(std::string_view ref) {
    // Three characters at least leave a body that is not empty, which the read of body[0] relies
    // on.
    if (ref.size() < 3 || ref.front() != '&' || ref.back() != ';') return std::string(ref);
    const std::string_view body = ref.substr(1, ref.size() - 2);
    std::string out;
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::string(ref);
        uint32_t value = 0;
        bool overflow = false;
        for (char ch : digits) {
            int d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return std::string(ref);
            // Tested before multiplying, so value is at most 0x10FFFF here and 16 times that plus
            // 15 still fits in 32 bits. The loop runs on after an overflow, so a bad character
            // later on still returns the reference as written.
            if (value > 0x10FFFF) overflow = true;
            else value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = k_replacement;
        append_utf8(out, value);
        return out;
    }
    // Names match by exact case: "&AMP;" is not found.
    for (const auto& e : k_named)
        if (e.name == body) {
            append_utf8(out, e.code);
            return out;
        }
    return std::string(ref);
}

}  // namespace qm_md
