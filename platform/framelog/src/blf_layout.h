// On-disk layout of the BLF file: header, object headers and the object bodies we write.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace framelog_detail {

constexpr uint32_t kCanMessage = 1;
constexpr uint32_t kLogContainer = 10;
constexpr uint32_t kLinMessage = 11;
constexpr uint32_t kGpsEvent = 46;
constexpr uint32_t kCanFdMessage = 100;

constexpr uint32_t kTimeOneNanosecond = 0x2;  // object flag: timestamp in nanoseconds
constexpr uint16_t kCompressionZlib = 2;
// Upper limit on the raw bytes of one container. An object that would cross it starts the next
// container, so a container may close short: 48-byte CAN objects stop at 2730, which is 131040 of
// 131072 bytes.
constexpr size_t kContainerPayload = 128 * 1024;
// Level 5 packs these objects within 3 % of level 6 at well over one and a half times the speed.
constexpr int kCompressionLevel = 5;

constexpr uint32_t kApiVersion = 4080200;  // major * 1000000 + minor * 10000 + build * 100
constexpr uint8_t kApplicationId = 0;      // not one of the registered measurement tools
constexpr uint8_t kApplicationMajor = 1;
constexpr uint8_t kApplicationMinor = 0;
constexpr uint32_t kApplicationBuild = 0;

constexpr uint8_t kCanTx = 0x01;
constexpr uint8_t kCanRemote = 0x80;
constexpr uint8_t kFdEdl = 0x01;
constexpr uint8_t kFdBrs = 0x02;
constexpr uint8_t kFdEsi = 0x04;

#pragma pack(push, 1)

struct system_time {
    uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};

// Written twice at offset 0, first with empty statistics and then with the final counts, so its
// size must stay fixed. Both file_size and uncompressed_size include these 144 bytes.
struct file_header {
    char signature[4];
    uint32_t header_size;
    uint32_t api_version;
    uint8_t application_id;
    uint8_t compression_level;
    uint8_t application_major;
    uint8_t application_minor;
    uint64_t file_size;
    uint64_t uncompressed_size;
    uint32_t object_count;
    uint32_t application_build;
    system_time measurement_start;
    system_time last_object_time;
    uint64_t restore_points_offset;
    uint32_t reserved[16];
};

struct object_header_base {
    char signature[4];
    uint16_t header_size;
    uint16_t header_version;
    uint32_t object_size;
    uint32_t object_type;
};

struct object_header {
    object_header_base base;
    uint32_t flags;
    uint16_t client_index;
    uint16_t object_version;
    uint64_t timestamp;
};

// The writer sets base.header_size to 16, the base alone, although this struct takes 32 bytes.
// base.object_size covers the struct and the packed data but not the zero bytes that pad the
// container to a multiple of four.
struct container_header {
    object_header_base base;
    uint16_t compression_method;
    uint16_t reserved1;
    uint32_t reserved2;
    uint32_t uncompressed_size;
    uint32_t reserved3;
};

struct can_message {
    uint16_t channel;
    uint8_t flags;
    uint8_t dlc;
    uint32_t id;
    uint8_t data[8];
};

struct can_fd_message {
    uint16_t channel;
    uint8_t flags;
    uint8_t dlc;
    uint32_t id;
    uint32_t frame_length_ns;
    uint8_t arbitration_bit_count;
    uint8_t fd_flags;
    uint8_t valid_data_bytes;
    uint8_t reserved1;
    uint32_t reserved2;
    uint8_t data[64];
    uint32_t reserved3;
};

struct lin_message {
    uint16_t channel;
    uint8_t id;
    uint8_t dlc;
    uint8_t data[8];
    uint8_t fsm_id;
    uint8_t fsm_state;
    uint8_t header_time;
    uint8_t full_time;
    uint16_t crc;
    uint8_t dir;
    uint8_t reserved1;
    uint32_t reserved2;
};

struct gps_event {
    uint32_t flags;
    uint16_t channel;
    uint16_t reserved;
    double latitude;
    double longitude;
    double altitude;
    double speed;
    double course;
};

#pragma pack(pop)

// The encoders store whole words at fixed offsets instead of filling these structs, so a field
// added or resized here must be matched there.
static_assert(sizeof(system_time) == 16);
static_assert(sizeof(file_header) == 144);
static_assert(sizeof(object_header_base) == 16);
static_assert(sizeof(object_header) == 32);
static_assert(sizeof(container_header) == 32);
static_assert(sizeof(can_message) == 16);
static_assert(sizeof(can_fd_message) == 88);
static_assert(sizeof(lin_message) == 24);
static_assert(sizeof(gps_event) == 48);

// Lengths stop being linear above 8: DLC 9 means 12 bytes and 13 means 32. Values past 15 give 64,
// so the table is not overrun.
inline uint8_t fd_dlc_to_length(uint8_t dlc) {
    static constexpr uint8_t table[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return dlc < 16 ? table[dlc] : 64;
}

constexpr bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; valid_start checks that range before
// calling.
constexpr int days_in_month(int64_t y, int m) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Counts years from March, so that January and February belong to the previous year and a leap
    // day falls at its end.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March. The fraction yields the uneven month lengths: April is month 1, and (153
    // + 2) / 5 = 31 days precede it.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date gives era 4 and
    // doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

inline system_time system_time_from_ms(int64_t ms) {
    // Rounds towards minus infinity so that rest is never negative: -1 ms becomes day -1 with rest
    // 86399999, or 23:59:59.999 on 1969-12-31.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    system_time t{};
    // Sunday is 0. Adding 11 keeps the sum positive for days before 1970: day 0 gives 4, and day
    // -1 gives 10 % 7 = 3, a Wednesday.
    t.day_of_week = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of days_from_civil: day 306 gives month 10, which is January, and
    // the year below then moves up by one.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(rest / 3600000);
    t.minute = static_cast<uint16_t>(rest / 60000 % 60);
    t.second = static_cast<uint16_t>(rest / 1000 % 60);
    t.milliseconds = static_cast<uint16_t>(rest % 1000);
    return t;
}

// ddmm.mmmm (or dddmm.mmmm) to signed decimal degrees.
inline double nmea_to_degrees(float value, bool negative) {
    const double a = std::fabs(static_cast<double>(value));
    const double deg = std::floor(a / 100.0);
    // For 4807.5 the degrees are 48 and the remaining 7.5 minutes add 0.125, giving 48.125.
    const double result = deg + (a - deg * 100.0) / 60.0;
    return (negative || value < 0) ? -result : result;
}

}  // namespace framelog_detail
