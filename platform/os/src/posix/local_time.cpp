/*
 * Converts between time_t and calendar time with the reentrant C library calls, so threads do not
 * share a static result buffer.
 */
#include "qm_os/local_time.h"

namespace qm_os {

std::optional<std::tm> local_time(std::time_t t) {
    std::tm out{};
    if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &out)) return std::nullopt;
    return out;
}

std::optional<std::tm> utc_time(std::time_t t) {
    std::tm out{};
    if (!gmtime_r(&t, &out)) return std::nullopt;
    return out;
}

std::time_t utc_seconds(std::tm utc) { return timegm(&utc); }

void reload_time_zone() { tzset(); }

}  // namespace qm_os
