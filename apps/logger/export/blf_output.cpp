/*
 * Converts device records into the record types of the BLF library and passes them to its write
 * calls. open_blf yields a handle that the write functions take for each frame and end_blf must be
 * given once at the end; 0 stands for no file throughout. Each write function first computes the
 * output time, then lets a make_ function fill a zeroed record, so fields and data bytes not
 * copied go out as 0.
 */
#include "blf_output.h"

#include <algorithm>
#include <cstring>

#include "asc_writer.h"
#include "time_text.h"
#include "wide_path.h"
#include "qm_os/code_page.h"

namespace qm_logger {
namespace {

void* as_pointer(uint64_t handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

}  // namespace

blf_can_record make_blf_can_record(const can_frame_record& f, uint64_t time_us) {
    blf_can_record r{};
    r.channel = f.channel;
    r.flags = f.flags;
    r.dlc = f.dlc;
    r.id = f.id;
    r.time_us = time_us;
    // A remote frame has no data, so its bytes stay zero. The cap matters because a classic DLC
    // code can be as high as 15 while only 8 bytes exist.
    if (!(f.flags & 0x02)) std::memcpy(r.data, f.data, std::min<size_t>(f.dlc, 8));
    return r;
}

blf_can_fd_record make_blf_can_fd_record(const can_frame_record& f, uint64_t time_us) {
    blf_can_fd_record r{};
    r.channel = f.channel;
    r.flags = f.flags;
    r.dlc = f.dlc;
    r.fd_flags = f.fd_flags;
    r.id = f.id;
    r.time_us = time_us;
    // The DLC is a code and not a byte count: 9 copies 12 bytes, and 15 or more copies 64.
    std::memcpy(r.data, f.data, can_fd_dlc_length(f.dlc));
    return r;
}

blf_lin_record make_blf_lin_record(const lin_frame_record& f, uint64_t time_us) {
    blf_lin_record r{};
    r.channel = f.channel;
    r.checksum = f.byte19;
    // Packs four sources into one byte: mode into bits 4-5, a constant bit 6, flags bits 1-3 in
    // place, and byte11 bit 0. Mode 2, flags 0x0F and byte11 0 give 0x20 | 0x40 | 0x0E = 0x6E.
    r.flags = static_cast<uint8_t>(((f.mode & 0x03) << 4) | 0x40 | (f.flags & 0x0E) | (f.byte11 & 0x01));
    r.dlc = f.dlc;
    r.id = f.id;
    r.extra1 = f.byte18;
    r.extra2 = f.byte10;
    r.time_us = time_us;
    std::memcpy(r.data, f.data, std::min<size_t>(f.dlc, 8));
    return r;
}

blf_gps_record make_blf_gps_record(const gps_record& f, uint64_t time_us) {
    blf_gps_record r{};
    r.time_us = time_us;
    r.utc_time = f.utc_time;
    r.utc_date = f.utc_date;
    r.latitude = f.latitude;
    r.longitude = f.longitude;
    r.speed_kmh = f.speed_knots * 1.852f;
    r.course = f.course;
    r.altitude = f.altitude;
    r.north_south = f.ns;
    r.east_west = f.ew;
    r.satellites = f.satellites;
    // Only the upper half is the channel; the validity in the lower half is not passed on.
    r.channel = static_cast<uint8_t>(f.channel_validity >> 4);
    return r;
}

uint64_t open_blf(const logger_export_job_t& job) {
    // A creation time that cannot be split into calendar parts fails the open before any file is
    // touched.
    utc_time_parts t;
    if (!split_utc_micros(job.info.create_time_us, t)) return 0;
    // The library opens its file by narrow name: a path with no exact form in that code page
    // cannot be opened.
    const auto utf8 = utf8_from_wide(job.output_path);
    if (!utf8 || utf8->empty()) return 0;
    const auto path = qm_os::narrow_for_file_apis(*utf8);
    if (!path) return 0;
    // The library takes pointers to 32-bit integers, hence the local copies. Microseconds are cut,
    // not rounded: 123999 becomes 123.
    int32_t year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second,
            millisecond = static_cast<int32_t>(t.micros / 1000);
    void* handle = nullptr;
    const int r = blf_write_start_w_timestamp(path->c_str(), &handle, &year, &month, &day, &hour, &minute,
                                              &second, &millisecond);
    // A failed start may still have handed out a handle. It is ended here because the caller sees
    // only 0 and could not release it.
    if (r != 0 || !handle) {
        if (handle) blf_write_end(handle);
        return 0;
    }
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

bool write_blf_can(uint64_t handle, const can_frame_record& f, uint64_t first, uint64_t base) {
    if (!handle) return false;
    const uint64_t T = export_frame_time_us(f.timestamp, first, base);
    if (f.fd_flags & 0x01) {
        const blf_can_fd_record r = make_blf_can_fd_record(f, T);
        return blf_write_can_fd(as_pointer(handle), &r) == 0;
    }
    const blf_can_record r = make_blf_can_record(f, T);
    return blf_write_can(as_pointer(handle), &r) == 0;
}

bool write_blf_lin(uint64_t handle, const lin_frame_record& f, uint64_t first, uint64_t base) {
    if (!handle) return false;
    const blf_lin_record r = make_blf_lin_record(f, export_frame_time_us(f.timestamp, first, base));
    return blf_write_lin(as_pointer(handle), &r) == 0;
}

bool write_blf_gps(uint64_t handle, const gps_record& f, uint64_t first, uint64_t base) {
    if (!handle) return false;
    const blf_gps_record r = make_blf_gps_record(f, export_frame_time_us(f.timestamp, first, base));
    return blf_write_gps(as_pointer(handle), &r) == 0;
}

bool end_blf(uint64_t handle) {
    if (!handle) return true;
    return blf_write_end(as_pointer(handle)) == 0;
}

}  // namespace qm_logger
