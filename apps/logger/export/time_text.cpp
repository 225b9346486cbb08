/*
 * Turns microsecond counts and packed device values into date texts. The two microsecond
 * formatters go through split_utc_micros, which does the calendar arithmetic in integers without
 * the C library's time functions, and the texts share one layout in join, differing only in
 * separators.
 */
#include "time_text.h"

#include <charconv>

namespace qm_logger {
namespace {

void append_number(std::string& out, uint64_t v) {
    // A 64-bit value has at most 20 digits, so the conversion cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Fields joined as y D m D d D ' ' h T mi T s, where D follows the date parts and T the time parts.
std::string join(uint64_t y, uint64_t mo, uint64_t d, uint64_t h, uint64_t mi, uint64_t s, char date_sep,
                 char time_sep) {
    std::string out;
    out.reserve(24);
    append_number(out, y);
    out += date_sep;
    append_number(out, mo);
    out += date_sep;
    append_number(out, d);
    out += date_sep;
    out += ' ';
    append_number(out, h);
    out += time_sep;
    append_number(out, mi);
    out += time_sep;
    append_number(out, s);
    return out;
}

}  // namespace

bool split_utc_micros(uint64_t micros, utc_time_parts& out) {
    const uint64_t secs = micros / 1000000u;
    const uint64_t days = secs / 86400u;
    const uint64_t rest = secs % 86400u;
    // Civil date from the day count (proleptic Gregorian, days since 1970-01-01).
    const uint64_t z = days + 719468u;
    // The shift moves day 0 to 1 March of year 0, so a leap day falls at the end of its year. Eras
    // are the 400-year cycles of 146097 days.
    const uint64_t era = z / 146097u;
    const uint64_t doe = z - era * 146097u;
    // Takes out the leap days passed so far before dividing by 365. For 1970-01-01, doe is 135080,
    // yoe 369 and doy 306, which lead to mp 10, day 1, month 1.
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    const uint64_t d = doy - (153 * mp + 2) / 5 + 1;
    const uint64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end a year that began in March, so they belong to the next civil year:
    // 369 + 1600 + 1 = 1970.
    const uint64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // Checked before the narrowing casts; on failure `out` is left untouched.
    if (y > 0xFFFF) return false;
    out.year = static_cast<uint16_t>(y);
    out.month = static_cast<uint8_t>(m);
    out.day = static_cast<uint8_t>(d);
    out.hour = static_cast<uint8_t>(rest / 3600);
    out.minute = static_cast<uint8_t>(rest / 60 % 60);
    out.second = static_cast<uint8_t>(rest % 60);
    out.micros = static_cast<uint32_t>(micros % 1000000u);
    return true;
}

std::string format_utc_micros(uint64_t micros) {
    utc_time_parts p;
    if (!split_utc_micros(micros, p)) return {};
    return join(p.year, p.month, p.day, p.hour, p.minute, p.second, '/', ':');
}

std::string format_utc_micros_for_file(std::optional<uint64_t> micros) {
    utc_time_parts p;
    if (!micros || !split_utc_micros(*micros, p)) return {};
    // A slash here would split the file name into directories.
    return join(p.year, p.month, p.day, p.hour, p.minute, p.second, '_', '_');
}

std::string format_packed_date_time(uint32_t date, uint32_t time) {
    // The fields are printed as unpacked, without a range check, so a month of 0 shows as 0.
    return join(date >> 16, (date >> 8) & 0xFF, date & 0xFF, time >> 16, (time >> 8) & 0xFF, time & 0xFF, '/',
                ':');
}

}  // namespace qm_logger
