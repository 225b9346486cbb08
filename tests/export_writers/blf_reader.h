// A small BLF reader for the tests, working from byte offsets alone (independent of the
// writer's structures): header fields, containers inflated, objects listed.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace export_test {

// Copies the value instead of casting a pointer, since offsets need not be aligned. A read past
// the end gives zero and no error, so callers check sizes where that matters.
template <typename T>
T get(const std::vector<uint8_t>& b, size_t at) {
    T v{};
    if (at + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// get_time fills these by position, so their order must stay that of the file.
struct blf_time {
    uint16_t year, month, dow, day, hour, minute, second, ms;
};

// object_size counts the header as well, so the body holds object_size minus header_size bytes.
struct blf_object {
    uint32_t type = 0;
    uint16_t header_size = 0;
    uint16_t header_version = 0;
    uint32_t object_size = 0;
    uint32_t flags = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> body;  // bytes after the object header
};

struct blf_file {
    // A file cut off in its tail doesn't count as an error here; it sets truncated_tail, and the
    // objects of the complete containers before it are kept. A test that needs a whole file checks
    // both.
    std::string error;  // empty when everything parsed
    uint32_t header_size = 0;
    uint32_t api_version = 0;
    uint8_t application_id = 0, compression_level = 0;
    uint64_t file_size = 0, uncompressed_size = 0;
    uint32_t object_count = 0;
    blf_time start{}, last{};
    size_t containers = 0;
    bool truncated_tail = false;  // the file ends inside a container
    std::vector<blf_object> objects;
};

inline blf_time get_time(const std::vector<uint8_t>& b, size_t at) {
    blf_time t;
    uint16_t* f = &t.year;
    for (int i = 0; i < 8; ++i) f[i] = get<uint16_t>(b, at + 2 * i);
    return t;
}

// Reads the file header, then goes from container to container, inflating each one and listing its
// objects. The first problem ends the parse, with whatever was read until then still in the
// result.
inline blf_file parse_blf(const std::vector<uint8_t>& b) {
    blf_file f;
    if (b.size() < 144 || std::memcmp(b.data(), "LOGG", 4) != 0) {
        f.error = "no file header";
        return f;
    }
    f.header_size = get<uint32_t>(b, 4);
    f.api_version = get<uint32_t>(b, 8);
    f.application_id = b[12];
    f.compression_level = b[13];
    f.file_size = get<uint64_t>(b, 16);
    f.uncompressed_size = get<uint64_t>(b, 24);
    f.object_count = get<uint32_t>(b, 32);
    f.start = get_time(b, 40);
    f.last = get_time(b, 56);
    // Starts where the header says it ends, not at a fixed offset.
    size_t at = f.header_size;
    while (at < b.size()) {
        if (at + 32 > b.size()) {
            f.truncated_tail = true;
            break;
        }
        if (std::memcmp(b.data() + at, "LOBJ", 4) != 0) {
            f.error = "bad container signature";
            break;
        }
        const uint32_t size = get<uint32_t>(b, at + 8);
        if (get<uint32_t>(b, at + 12) != 10) {
            f.error = "object outside a container";
            break;
        }
        // The 32 header bytes are part of the size. A smaller value would make size - 32 wrap
        // around below, and a size of 0 would keep the loop on the same spot.
        if (size < 32) {
            f.error = "bad container size";
            break;
        }
        if (at + size > b.size()) {
            f.truncated_tail = true;
            break;
        }
        if (get<uint16_t>(b, at + 16) != 2) {
            f.error = "container not zlib";
            break;
        }
        const uint32_t raw_size = get<uint32_t>(b, at + 24);
        std::vector<uint8_t> raw(raw_size);
        // Goes in as the buffer's capacity and comes back as the bytes produced, so a container
        // that inflates to less than it declares is caught too.
        uLongf got = raw_size;
        if (uncompress(raw.data(), &got, b.data() + at + 32, size - 32) != Z_OK || got != raw_size) {
            f.error = "container does not inflate to its size";
            break;
        }
        ++f.containers;
        size_t o = 0;
        // The offset begins at 0 for each container, so an object has to lie wholly within one; a
        // continuation in the next container is reported as an error.
        while (o < raw.size()) {
            if (o + 32 > raw.size() || std::memcmp(raw.data() + o, "LOBJ", 4) != 0) {
                f.error = "bad object in container";
                return f;
            }
            blf_object obj;
            obj.header_size = get<uint16_t>(raw, o + 4);
            obj.header_version = get<uint16_t>(raw, o + 6);
            obj.object_size = get<uint32_t>(raw, o + 8);
            obj.type = get<uint32_t>(raw, o + 12);
            obj.flags = get<uint32_t>(raw, o + 16);
            obj.timestamp = get<uint64_t>(raw, o + 24);
            if (obj.object_size < obj.header_size || o + obj.object_size > raw.size()) {
                f.error = "object crosses its container";
                return f;
            }
            obj.body.assign(raw.begin() + o + obj.header_size, raw.begin() + o + obj.object_size);
            // The gap after an object is its size modulo 4, which is not the same as rounding up
            // to a multiple of 4: 49 bytes are followed by 1 and 51 by 3, so the next objects
            // start at 50 and 54.
            const size_t step = obj.object_size + obj.object_size % 4;
            f.objects.push_back(std::move(obj));
            o += step;
        }
        // Containers are spaced by the same rule. Missing padding after the last one does no harm,
        // as the loop ends once the offset reaches or passes the file's size.
        at += size + size % 4;
    }
    return f;
}

}  // namespace export_test
