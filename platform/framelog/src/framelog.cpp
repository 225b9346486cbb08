// BLF writer: a 144-byte file header followed by zlib-compressed log containers that hold
// the objects. The header is written first with empty statistics so that a file whose writer
// died still opens; blf_write_end rewrites it with the final counts.
#include "framelog.h"
#include "blf_layout.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace framelog_detail;

struct writer {
    int fd = -1;
    int error = FRAMELOG_OK;
    z_stream zs{};
    bool zs_ready = false;

    std::vector<uint8_t> payload;     // uncompressed objects of the open container
    std::vector<uint8_t> compressed;  // scratch for one compressed container

    int64_t start_ms = 0;             // measurement start, ms since 1970 UTC
    system_time start_time{};
    uint64_t last_time_ns = 0;
    bool any_object = false;

    uint64_t file_size = 0;           // bytes written so far
    uint64_t uncompressed_size = 0;   // the same file without compression
    uint32_t object_count = 0;
};

bool write_all(writer& w, const iovec* parts, int count) {
    iovec rest[4];
    const size_t total = static_cast<size_t>(std::min(count, 4));
    std::copy(parts, parts + total, rest);
    size_t first = 0;
    while (first < total) {
        ssize_t n = ::writev(w.fd, rest + first, static_cast<int>(total - first));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        w.file_size += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        while (first < total && left >= rest[first].iov_len) {
            left -= rest[first].iov_len;
            ++first;
        }
        if (left > 0) {
            rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + left;
            rest[first].iov_len -= left;
        }
    }
    return true;
}

file_header make_header(const writer& w) {
    file_header h{};
    std::memcpy(h.signature, "LOGG", 4);
    h.header_size = sizeof(file_header);
    h.api_version = kApiVersion;
    h.application_id = kApplicationId;
    h.compression_level = static_cast<uint8_t>(kCompressionLevel);
    h.application_major = kApplicationMajor;
    h.application_minor = kApplicationMinor;
    h.file_size = w.file_size;
    h.uncompressed_size = w.uncompressed_size;
    h.object_count = w.object_count;
    h.application_build = kApplicationBuild;
    h.measurement_start = w.start_time;
    h.last_object_time = w.any_object
        ? system_time_from_ms(w.start_ms + static_cast<int64_t>(w.last_time_ns / 1000000u))
        : w.start_time;
    return h;
}

int fail(writer& w, int code) {
    if (w.error == FRAMELOG_OK) w.error = code;
    return w.error;
}

// Compresses and writes the open container; objects never straddle two containers, so a
// reader of a file cut short loses only the container that was being written.
int flush_container(writer& w) {
    if (w.error != FRAMELOG_OK) return w.error;
    if (w.payload.empty()) return FRAMELOG_OK;

    if (deflateReset(&w.zs) != Z_OK) return fail(w, FRAMELOG_E_COMPRESS);
    w.zs.next_in = w.payload.data();
    w.zs.avail_in = static_cast<uInt>(w.payload.size());
    w.zs.next_out = w.compressed.data();
    w.zs.avail_out = static_cast<uInt>(w.compressed.size());
    if (deflate(&w.zs, Z_FINISH) != Z_STREAM_END) return fail(w, FRAMELOG_E_COMPRESS);
    const size_t packed = w.compressed.size() - w.zs.avail_out;

    container_header ch{};
    std::memcpy(ch.base.signature, "LOBJ", 4);
    ch.base.header_size = sizeof(object_header_base);
    ch.base.header_version = 1;
    ch.base.object_size = static_cast<uint32_t>(sizeof(container_header) + packed);
    ch.base.object_type = kLogContainer;
    ch.compression_method = kCompressionZlib;
    ch.uncompressed_size = static_cast<uint32_t>(w.payload.size());

    static const uint8_t zero_pad[4] = {};
    const size_t pad = ch.base.object_size % 4;
    iovec parts[3] = {
        {&ch, sizeof ch},
        {w.compressed.data(), packed},
        {const_cast<uint8_t*>(zero_pad), pad},
    };
    if (!write_all(w, parts, pad ? 3 : 2)) return fail(w, FRAMELOG_E_WRITE);
    w.uncompressed_size += sizeof(container_header) + w.payload.size();
    w.payload.clear();
    return FRAMELOG_OK;
}

// Appends one object (header v1, nanosecond time) with `body` bytes after its header.
template <typename Body>
int append_object(writer* w, uint32_t type, uint64_t time_us, const Body& body) {
    if (!w) return FRAMELOG_E_ARGUMENT;
    if (w->error != FRAMELOG_OK) return w->error;
    if (time_us > UINT64_MAX / 1000u) return fail(*w, FRAMELOG_E_TIME);

    constexpr size_t size = sizeof(object_header) + sizeof(Body);
    static_assert(size % 4 == 0, "objects stay 4-byte aligned without padding");
    if (w->payload.size() + size > kContainerPayload) {
        if (int r = flush_container(*w); r != FRAMELOG_OK) return r;
    }

    object_header oh{};
    std::memcpy(oh.base.signature, "LOBJ", 4);
    oh.base.header_size = sizeof(object_header);
    oh.base.header_version = 1;
    oh.base.object_size = static_cast<uint32_t>(size);
    oh.base.object_type = type;
    oh.flags = kTimeOneNanosecond;
    oh.timestamp = time_us * 1000u;

    const size_t at = w->payload.size();
    w->payload.resize(at + size);
    std::memcpy(w->payload.data() + at, &oh, sizeof oh);
    std::memcpy(w->payload.data() + at + sizeof oh, &body, sizeof body);

    ++w->object_count;
    if (!w->any_object || oh.timestamp > w->last_time_ns) w->last_time_ns = oh.timestamp;
    w->any_object = true;
    return FRAMELOG_OK;
}

uint32_t blf_identifier(uint32_t id, uint8_t flags) {
    // Bit 31 marks an extended identifier; never let a stray high bit of a standard one
    // turn it into an extended frame.
    id &= 0x1FFFFFFFu;
    return (flags & 0x04) ? (id | 0x80000000u) : id;
}

bool valid_start(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms) {
    if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59 || ms < 0 || ms > 999 || d < 1)
        return false;
    return d <= days_in_month(y, mo);
}

}  // namespace

extern "C" {

FRAMELOG_API int blf_write_start_w_timestamp(const char* path, void** handle, int32_t* year,
                                             int32_t* month, int32_t* day, int32_t* hour,
                                             int32_t* minute, int32_t* second,
                                             int32_t* millisecond) {
    if (handle) *handle = nullptr;
    if (!path || !*path || !handle || !year || !month || !day || !hour || !minute || !second ||
        !millisecond)
        return FRAMELOG_E_ARGUMENT;
    if (!valid_start(*year, *month, *day, *hour, *minute, *second, *millisecond))
        return FRAMELOG_E_ARGUMENT;

    writer* w = new (std::nothrow) writer;
    if (!w) return FRAMELOG_E_MEMORY;
    try {
        w->payload.reserve(kContainerPayload);
        w->compressed.resize(compressBound(kContainerPayload));
    } catch (const std::bad_alloc&) {
        delete w;
        return FRAMELOG_E_MEMORY;
    }
    if (deflateInit(&w->zs, kCompressionLevel) != Z_OK) {
        delete w;
        return FRAMELOG_E_MEMORY;
    }
    w->zs_ready = true;

    const int64_t days = days_from_civil(*year, *month, *day);
    w->start_ms = ((days * 24 + *hour) * 60 + *minute) * 60000LL + *second * 1000LL + *millisecond;
    w->start_time = system_time_from_ms(w->start_ms);

    w->fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (w->fd < 0) {
        deflateEnd(&w->zs);
        delete w;
        return FRAMELOG_E_OPEN;
    }
    w->file_size = 0;
    w->uncompressed_size = sizeof(file_header);
    file_header h = make_header(*w);
    h.file_size = sizeof(file_header);
    iovec part{&h, sizeof h};
    if (!write_all(*w, &part, 1)) {
        ::close(w->fd);
        deflateEnd(&w->zs);
        delete w;
        return FRAMELOG_E_WRITE;
    }
    *handle = w;
    return FRAMELOG_OK;
}

FRAMELOG_API int blf_write_can(void* handle, const blf_can_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    can_message m{};
    m.channel = static_cast<uint16_t>(r->channel + 1u);
    m.flags = static_cast<uint8_t>(((r->flags & 0x01) ? kCanTx : 0) | ((r->flags & 0x02) ? kCanRemote : 0));
    m.dlc = std::min<uint8_t>(r->dlc, 15);
    m.id = blf_identifier(r->id, r->flags);
    if (!(r->flags & 0x02)) std::memcpy(m.data, r->data, std::min<size_t>(r->dlc, 8));
    return append_object(static_cast<writer*>(handle), kCanMessage, r->time_us, m);
}

FRAMELOG_API int blf_write_can_fd(void* handle, const blf_can_fd_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    can_fd_message m{};
    m.channel = static_cast<uint16_t>(r->channel + 1u);
    m.flags = (r->flags & 0x01) ? kCanTx : 0;
    m.dlc = std::min<uint8_t>(r->dlc, 15);
    m.id = blf_identifier(r->id, r->flags);
    m.fd_flags = static_cast<uint8_t>(kFdEdl | (r->fd_flags & (kFdBrs | kFdEsi)));
    m.valid_data_bytes = fd_dlc_to_length(m.dlc);
    std::memcpy(m.data, r->data, m.valid_data_bytes);
    return append_object(static_cast<writer*>(handle), kCanFdMessage, r->time_us, m);
}

FRAMELOG_API int blf_write_lin(void* handle, const blf_lin_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    lin_message m{};
    m.channel = static_cast<uint16_t>(r->channel + 1u);
    m.id = r->id & 0x3F;
    m.dlc = std::min<uint8_t>(r->dlc, 8);
    std::memcpy(m.data, r->data, m.dlc);
    m.crc = r->checksum;
    m.dir = r->flags & 0x01;
    return append_object(static_cast<writer*>(handle), kLinMessage, r->time_us, m);
}

FRAMELOG_API int blf_write_gps(void* handle, const blf_gps_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    gps_event m{};
    m.channel = static_cast<uint16_t>(r->channel + 1u);
    m.latitude = nmea_to_degrees(r->latitude, r->north_south == 'S');
    m.longitude = nmea_to_degrees(r->longitude, r->east_west == 'W');
    m.altitude = r->altitude;
    m.speed = r->speed_kmh;
    m.course = r->course;
    return append_object(static_cast<writer*>(handle), kGpsEvent, r->time_us, m);
}

FRAMELOG_API int blf_write_end(void* handle) {
    writer* w = static_cast<writer*>(handle);
    if (!w) return FRAMELOG_E_ARGUMENT;
    flush_container(*w);
    if (w->error == FRAMELOG_OK) {
        file_header h = make_header(*w);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
        size_t done = 0;
        while (done < sizeof h) {
            ssize_t n = ::pwrite(w->fd, p + done, sizeof h - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(*w, FRAMELOG_E_WRITE);
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (::close(w->fd) != 0) fail(*w, FRAMELOG_E_WRITE);
    if (w->zs_ready) deflateEnd(&w->zs);
    const int result = w->error;
    delete w;
    return result;
}

}  // extern "C"
