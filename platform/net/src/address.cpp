/*
 * Converts between dotted-quad text and a 32-bit address in host byte order, in both directions,
 * by plain arithmetic and without a system call.
 */
#include "qm_net/socket.h"

namespace qm_net {

bool parse_ipv4(std::string_view text, uint32_t* address) {
    uint32_t out = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        size_t digits = 0;
        uint32_t value = 0;
        // Stopping after four digits keeps value at 9999 or less, so a long run of digits cannot
        // overflow before the check below refuses it.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + uint32_t(text[pos] - '0');
            ++pos;
            ++digits;
        }
        // Leading zeros are refused: some parsers read them as octal.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[pos - digits] == '0'))
            return false;
        out = out << 8 | value;
    }
    if (pos != text.size()) return false;
    if (address) *address = out;
    return true;
}

std::string format_ipv4(uint32_t address) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) s += '.';
        s += std::to_string((address >> shift) & 0xFF);
    }
    return s;
}

}  // namespace qm_net
