#include "layout_settings.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int max_table_columns = 64;  // the UI library's own limit

// Up to the first NUL, as the library's C-string parsing sees it.
std::string_view c_string(std::string_view s) { return s.substr(0, s.find('\0')); }

// A section header as the library recognises one: "[type][name]" filling the whole line.
bool section_header(std::string_view line, std::string_view* type, std::string_view* name) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    const std::string_view body = line.substr(1, line.size() - 2);
    const size_t type_end = body.find(']');
    if (type_end == std::string_view::npos) return false;
    const size_t name_start = body.find('[', type_end + 1);
    if (name_start == std::string_view::npos) return false;
    *type = c_string(body.substr(0, type_end));
    *name = c_string(body.substr(name_start + 1));
    return true;
}

// "0x" with one to eight hex digits, ",", then a column count the library can hold.
bool usable_table_name(std::string_view name) {
    if (name.substr(0, 2) != "0x") return false;
    size_t pos = 2;
    while (pos < name.size() && pos < 10 && std::isxdigit(static_cast<unsigned char>(name[pos]))) ++pos;
    if (pos == 2 || pos >= name.size() || name[pos] != ',') return false;
    ++pos;
    while (pos < name.size() && (name[pos] == ' ' || name[pos] == '\t')) ++pos;
    int columns = 0;
    size_t digits = 0;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && digits < 3) {
        columns = columns * 10 + (name[pos++] - '0');
        ++digits;
    }
    const bool more_digits = pos < name.size() && name[pos] >= '0' && name[pos] <= '9';
    return digits > 0 && !more_digits && columns >= 1 && columns <= max_table_columns;
}

}  // namespace

std::string usable_layout_settings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool keep = true;  // whether the current section goes through
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at CR or LF, as the library splits them.
        const size_t start = text.find_first_not_of("\r\n", pos);
        if (start == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, start - pos));
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::string_view type, name;
        if (section_header(line, &type, &name)) keep = type != "Table" || usable_table_name(name);
        if (keep) {
            out.append(line);
            pos = end;
        } else {  // left out with the line ends after it
            pos = std::min(text.find_first_not_of("\r\n", end), text.size());
        }
    }
    return out;
}
