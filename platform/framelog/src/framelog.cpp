// BLF writer: a 144-byte file header followed by zlib-format compressed log containers that hold
// the objects. The header is written first with empty statistics so that a file whose writer
// died still opens; blf_write_end rewrites it with the final counts. After a failed write
// (a full disk) the file is cut back to its last whole container, and blf_write_end still
// gives it a header that counts exactly what it holds.
//
// Compression is the expensive part: full containers go to a small pool of threads while the
// caller fills the next one, and objects are encoded straight into the container. Containers
// are written in order, on the caller's thread, so write errors surface in the caller's next
// operation.
#include "framelog.h"
#include "blf_layout.h"
#include "compressor_pool.h"
#include "object_encoding.h"
#include "output_file.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace framelog_detail;

unsigned compressor_threads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw > 1 ? hw - 1 : 1u, 1u, 8u);
}

using framelog_detail::byte_range;

struct writer {
    framelog_detail::output_file file;
    int error = FRAMELOG_OK;

    unsigned threads = 1;
    std::vector<std::unique_ptr<container_job>> jobs;
    // Declared after the jobs so that its threads are joined before the jobs go away.
    std::unique_ptr<compressor_pool> pool;  // started with the first full container
    std::vector<container_job*> free_jobs;
    std::deque<container_job*> in_flight;  // submitted, in file order
    container_job* current = nullptr;      // being filled

    int64_t start_ms = 0;  // measurement start, ms since 1970 UTC
    system_time start_time{};

    uint64_t file_size = 0;          // bytes of whole containers (and the header) written
    uint64_t uncompressed_size = 0;  // the same file without compression
    uint32_t object_count = 0;       // objects in the containers written
    bool any_written = false;
    uint64_t written_last_ns = 0;  // latest object time among them
};

int fail(writer& w, int code) {
    if (w.error == FRAMELOG_OK) w.error = code;
    return w.error;
}

bool write_all(writer& w, const byte_range* parts, int count) {
    const bool ok = w.file.append(parts, count);
    w.file_size = w.file.size();
    return ok;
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
    h.last_object_time =
        w.any_written ? system_time_from_ms(w.start_ms + static_cast<int64_t>(w.written_last_ns / 1000000u))
                      : w.start_time;
    return h;
}

// Writes the oldest submitted container once it is compressed, and recycles it.
void write_oldest(writer& w) {
    container_job* job = w.in_flight.front();
    if (w.pool) w.pool->wait(job);
    w.in_flight.pop_front();
    if (w.error == FRAMELOG_OK && job->failed) fail(w, FRAMELOG_E_COMPRESS);
    if (w.error == FRAMELOG_OK) {
        container_header ch{};
        std::memcpy(ch.base.signature, "LOBJ", 4);
        ch.base.header_size = sizeof(object_header_base);
        ch.base.header_version = 1;
        ch.base.object_size = static_cast<uint32_t>(sizeof(container_header) + job->packed_size);
        ch.base.object_type = kLogContainer;
        ch.compression_method = kCompressionZlib;
        ch.uncompressed_size = static_cast<uint32_t>(job->raw_size);
        static const uint8_t zero_pad[4] = {};
        const size_t pad = ch.base.object_size % 4;
        const byte_range parts[3] = {
            {&ch, sizeof ch},
            {job->packed.get(), job->packed_size},
            {zero_pad, pad},
        };
        const uint64_t whole = w.file_size;
        if (write_all(w, parts, pad ? 3 : 2)) {
            w.uncompressed_size += sizeof(container_header) + job->raw_size;
            w.object_count += job->objects;
            if (job->objects && (!w.any_written || job->last_time_ns > w.written_last_ns))
                w.written_last_ns = job->last_time_ns;
            w.any_written |= job->objects > 0;
        } else {
            // A cut container would end every reader at it: keep only whole ones.
            if (w.file.truncate(whole)) w.file_size = whole;
            fail(w, FRAMELOG_E_WRITE);
        }
    }
    job->raw_size = 0;
    job->objects = 0;
    job->last_time_ns = 0;
    w.free_jobs.push_back(job);
}

// Hands the filled container to the pool and takes an empty one. Objects never straddle two
// containers, so a reader of a file cut short loses only containers not yet written.
int seal_container(writer& w) {
    if (w.current->raw_size == 0) return w.error;
    try {
        if (!w.pool) w.pool = std::make_unique<compressor_pool>(w.threads);
        if (w.free_jobs.empty() && w.jobs.size() < 2 * w.threads + 1) {
            w.jobs.push_back(std::make_unique<container_job>());
            w.free_jobs.push_back(w.jobs.back().get());
        }
    } catch (...) {
        return fail(w, FRAMELOG_E_MEMORY);
    }
    finish_stores();
    w.pool->submit(w.current);
    w.in_flight.push_back(w.current);
    w.current = nullptr;
    while (!w.in_flight.empty() && compressor_pool::is_done(w.in_flight.front())) write_oldest(w);
    if (w.free_jobs.empty()) {
        // Every buffer is in flight: sleep until a quarter of them are compressed, so that the
        // writer wakes once for several containers and the pool still has work queued.
        w.pool->wait(w.in_flight[w.in_flight.size() / 4]);
        do write_oldest(w);
        while (!w.in_flight.empty() && compressor_pool::is_done(w.in_flight.front()));
    }
    w.current = w.free_jobs.back();
    w.free_jobs.pop_back();
    return w.error;
}

void finish_containers(writer& w) {
    if (w.current && w.current->raw_size) {
        if (w.pool) {
            seal_container(w);
        } else {
            finish_stores();
            compress_here(*w.current);
            w.in_flight.push_back(w.current);
            w.current = nullptr;
        }
    }
    while (!w.in_flight.empty()) write_oldest(w);
}

// Appends one object of `Size` bytes: its header, then the body `encode` writes in place.
template <uint32_t Type, size_t Size, typename Encode>
int append_object(void* handle, uint64_t time_us, Encode&& encode) {
    static_assert(Size % 4 == 0, "objects stay 4-byte aligned without padding");
    writer* w = static_cast<writer*>(handle);
    if (!w) return FRAMELOG_E_ARGUMENT;
    if (w->error != FRAMELOG_OK) return w->error;
    if (time_us > UINT64_MAX / 1000u) return fail(*w, FRAMELOG_E_TIME);

    if (w->current->raw_size + Size > kContainerPayload) {
        if (int r = seal_container(*w); r != FRAMELOG_OK) return r;
    } else if (!w->in_flight.empty() && compressor_pool::is_done(w->in_flight.front())) {
        // Write finished containers at once, so a slow stream of frames does not keep them
        // in memory where a crash would lose them.
        write_oldest(*w);
        if (w->error != FRAMELOG_OK) return w->error;
    }

    container_job& c = *w->current;
    const uint64_t time_ns = time_us * 1000u;
    uint8_t* at = c.raw.get() + c.raw_size;
    encode_object_header(at, Type, static_cast<uint32_t>(Size), time_ns);
    encode(at + sizeof(object_header));
    c.raw_size += Size;
    if (!c.objects || time_ns > c.last_time_ns) c.last_time_ns = time_ns;
    ++c.objects;
    return FRAMELOG_OK;
}

bool valid_start(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms) {
    if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59 || ms < 0 || ms > 999 || d < 1)
        return false;
    return d <= days_in_month(y, mo);
}

}  // namespace

extern "C" {

FRAMELOG_API int blf_write_start_w_timestamp(const char* path, void** handle, int32_t* year, int32_t* month,
                                             int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                                             int32_t* millisecond) {
    if (handle) *handle = nullptr;
    if (!path || !*path || !handle || !year || !month || !day || !hour || !minute || !second || !millisecond)
        return FRAMELOG_E_ARGUMENT;
    if (!valid_start(*year, *month, *day, *hour, *minute, *second, *millisecond)) return FRAMELOG_E_ARGUMENT;

    std::unique_ptr<writer> w;
    try {
        w = std::make_unique<writer>();
        w->threads = compressor_threads();
        w->jobs.push_back(std::make_unique<container_job>());
        w->current = w->jobs.back().get();
    } catch (...) {
        return FRAMELOG_E_MEMORY;
    }

    const int64_t days = days_from_civil(*year, *month, *day);
    w->start_ms = ((days * 24 + *hour) * 60 + *minute) * 60000LL + *second * 1000LL + *millisecond;
    w->start_time = system_time_from_ms(w->start_ms);

    if (!w->file.create(path)) return FRAMELOG_E_OPEN;
    w->uncompressed_size = sizeof(file_header);
    file_header h = make_header(*w);
    h.file_size = sizeof(file_header);
    const byte_range part{&h, sizeof h};
    if (!write_all(*w, &part, 1)) {
        // Not even the header fits: leave no half-written file behind.
        w->file.discard(path);
        return FRAMELOG_E_WRITE;
    }
    *handle = w.release();
    return FRAMELOG_OK;
}

FRAMELOG_API int blf_write_can(void* handle, const blf_can_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    return append_object<kCanMessage, sizeof(object_header) + sizeof(can_message)>(
        handle, r->time_us, [r](uint8_t* at) { encode_can(at, *r); });
}

FRAMELOG_API int blf_write_can_fd(void* handle, const blf_can_fd_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    return append_object<kCanFdMessage, sizeof(object_header) + sizeof(can_fd_message)>(
        handle, r->time_us, [r](uint8_t* at) { encode_can_fd(at, *r); });
}

FRAMELOG_API int blf_write_lin(void* handle, const blf_lin_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    return append_object<kLinMessage, sizeof(object_header) + sizeof(lin_message)>(
        handle, r->time_us, [r](uint8_t* at) { encode_lin(at, *r); });
}

FRAMELOG_API int blf_write_gps(void* handle, const blf_gps_record* r) {
    if (!r) return FRAMELOG_E_ARGUMENT;
    return append_object<kGpsEvent, sizeof(object_header) + sizeof(gps_event)>(
        handle, r->time_us, [r](uint8_t* at) { encode_gps(at, *r); });
}

FRAMELOG_API int blf_write_end(void* handle) {
    writer* w = static_cast<writer*>(handle);
    if (!w) return FRAMELOG_E_ARGUMENT;
    finish_containers(*w);
    // Also after a failed write: the header overwrites bytes already on disk, so it needs no
    // room, and it makes the file end at its last whole container.
    {
        const file_header h = make_header(*w);
        if (!w->file.write_at(0, &h, sizeof h)) fail(*w, FRAMELOG_E_WRITE);
    }
    if (!w->file.close()) fail(*w, FRAMELOG_E_WRITE);
    const int result = w->error;
    delete w;  // joins the compressor threads
    return result;
}

}  // extern "C"
