// Time texts shown in the workbench and written into export files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm_logger {

// A UTC instant broken down from microseconds since 1970-01-01 00:00:00 UTC.
struct utc_time_parts {
    uint16_t year = 0;
    uint8_t month = 0;  // 1-12
    uint8_t day = 0;    // 1-31
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t micros = 0;  // 0-999999
};

// False when the instant does not fit the fields (a year beyond 65535).
bool split_utc_micros(uint64_t micros, utc_time_parts& out);

// "2024/1/5/ 8:7:9": no zero padding, a slash after the day; empty when the split fails.
std::string format_utc_micros(uint64_t micros);

// "2024_1_5_ 8_7_9" for file names; empty without a value or when the split fails.
std::string format_utc_micros_for_file(std::optional<uint64_t> micros);

// Device date and time packed as year << 16 | month << 8 | day and hour << 16 | minute << 8 |
// second, written like format_utc_micros.
std::string format_packed_date_time(uint32_t date, uint32_t time);

}  // namespace qm_logger
