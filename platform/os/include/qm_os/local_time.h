#pragma once
// Calendar time in the machine's time zone and in UTC.
#include <ctime>
#include <optional>

namespace qm_os {

// The local calendar time of t; nothing when t is not a valid time (std::time failed) or the
// system cannot convert it.
std::optional<std::tm> local_time(std::time_t t);

// The UTC calendar time of t; nothing when the system cannot convert it.
std::optional<std::tm> utc_time(std::time_t t);

// Seconds since 1970 of a UTC calendar time; fields out of range carry over. -1 when the
// system cannot represent it.
std::time_t utc_seconds(std::tm utc);

// Reads the time zone again after the TZ variable changed.
void reload_time_zone();

}  // namespace qm_os
