#pragma once
// Calendar time in the machine's time zone.
#include <ctime>
#include <optional>

namespace qm_os {

// The local calendar time of t; nothing when t is not a valid time (std::time failed) or the
// system cannot convert it.
std::optional<std::tm> local_time(std::time_t t);

}  // namespace qm_os
