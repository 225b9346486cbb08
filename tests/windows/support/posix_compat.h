#pragma once
// The few POSIX calls the shared test sources make, for their Windows build (force-included).
#include <stdlib.h>
#include <time.h>

#ifdef __cplusplus
#include <chrono>
#endif

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// Replaces the trailing XXXXXX with a name that does not exist yet and creates that folder.
char* mkdtemp(char* name_template);

// The C runtime's gmtime_s stops at the year 3000; the civil calendar of <chrono> does not.
inline struct tm* gmtime_r(const time_t* t, struct tm* out) {
    using namespace std::chrono;
    const sys_seconds s{seconds{*t}};
    const sys_days day = floor<days>(s);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{s - day};
    *out = tm{};
    out->tm_year = static_cast<int>(ymd.year()) - 1900;
    out->tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    out->tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out->tm_hour = static_cast<int>(hms.hours().count());
    out->tm_min = static_cast<int>(hms.minutes().count());
    out->tm_sec = static_cast<int>(hms.seconds().count());
    out->tm_wday = static_cast<int>(weekday{day}.c_encoding());
    out->tm_yday = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count());
    return out;
}
