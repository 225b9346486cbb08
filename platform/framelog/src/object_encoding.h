// Writes objects straight into a container buffer: header and body as whole little-endian
// words, every byte of the object set (a recycled buffer must not leak an older container's
// bytes). Building a record on the stack byte by byte and copying it costs a stalled load per
// object; words stored in place do not. The words bypass the cache: the container is read next
// by a compressor thread on another core, and ordinary stores would first fetch every line
// back from that core, where the container's previous contents were compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "blf_layout.h"
#include "framelog.h"

namespace framelog_detail {

template <typename T>
inline void store(uint8_t* at, T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
#if defined(__SSE2__) && defined(__x86_64__)
    if constexpr (sizeof(T) == 8) {
        long long word;
        std::memcpy(&word, &value, sizeof word);
        _mm_stream_si64(reinterpret_cast<long long*>(at), word);
    } else {
        int word;
        std::memcpy(&word, &value, sizeof word);
        _mm_stream_si32(reinterpret_cast<int*>(at), word);
    }
#else
    std::memcpy(at, &value, sizeof value);
#endif
}

// Completes the stores above before the container is compressed, here or on another thread.
inline void finish_stores() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
}

inline uint64_t load_u64(const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// The first `n` bytes of the word at `from`, the rest zero.
inline uint64_t first_bytes(const uint8_t* from, size_t n) {
    if (n == 0) return 0;
    const uint64_t v = load_u64(from);
    return n >= 8 ? v : v & ((uint64_t{1} << (8 * n)) - 1);
}

// `n` of the 64 data bytes at `from`, zero-filled to 64, at `to`.
inline void store_data64(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < 64; i += 8) store(to + i, first_bytes(from + i, n > i ? n - i : 0));
}

inline uint32_t blf_identifier(uint32_t id, uint8_t flags) {
    // Bit 31 marks an extended identifier; never let a stray high bit of a standard one
    // turn it into an extended frame.
    id &= 0x1FFFFFFFu;
    return (flags & 0x04) ? (id | 0x80000000u) : id;
}

// The object header: version 1, nanosecond time stamp.
inline void encode_object_header(uint8_t* at, uint32_t type, uint32_t size, uint64_t time_ns) {
    static_assert(offsetof(object_header, base.object_size) == 8 && offsetof(object_header, flags) == 16 &&
                  offsetof(object_header, timestamp) == 24);
    constexpr uint64_t signature = 0x4A424F4Cu;  // "LOBJ"
    store(at, signature | uint64_t{sizeof(object_header)} << 32 | uint64_t{1} << 48);
    store(at + 8, size | uint64_t{type} << 32);
    store(at + 16, uint64_t{kTimeOneNanosecond});  // client index and object version 0
    store(at + 24, time_ns);
}

// channel (u16), flags, DLC, identifier: the first word of both CAN bodies.
inline uint64_t can_first_word(uint8_t channel, uint8_t flags, uint8_t dlc, uint32_t id) {
    return (channel + 1u) | uint64_t{flags} << 16 | uint64_t{dlc} << 24 | uint64_t{id} << 32;
}

inline void encode_can(uint8_t* at, const blf_can_record& r) {
    static_assert(offsetof(can_message, id) == 4 && offsetof(can_message, data) == 8);
    const bool remote = r.flags & 0x02;
    const uint8_t flags = static_cast<uint8_t>(((r.flags & 0x01) ? kCanTx : 0) | (remote ? kCanRemote : 0));
    const uint8_t dlc = r.dlc < 15 ? r.dlc : 15;
    store(at, can_first_word(r.channel, flags, dlc, blf_identifier(r.id, r.flags)));
    store(at + 8, first_bytes(r.data, remote ? 0 : (r.dlc < 8 ? r.dlc : 8)));
}

inline void encode_can_fd(uint8_t* at, const blf_can_fd_record& r) {
    static_assert(offsetof(can_fd_message, frame_length_ns) == 8 &&
                  offsetof(can_fd_message, fd_flags) == 13 &&
                  offsetof(can_fd_message, valid_data_bytes) == 14 && offsetof(can_fd_message, data) == 20 &&
                  offsetof(can_fd_message, reserved3) == 84);
    const uint8_t dlc = r.dlc < 15 ? r.dlc : 15;
    const uint8_t length = fd_dlc_to_length(dlc);
    const uint8_t fd_flags = static_cast<uint8_t>(kFdEdl | (r.fd_flags & (kFdBrs | kFdEsi)));
    store(at, can_first_word(r.channel, (r.flags & 0x01) ? kCanTx : 0, dlc, blf_identifier(r.id, r.flags)));
    // frame length and arbitration bit count unknown (0), reserved bytes 0
    store(at + 8, uint64_t{fd_flags} << 40 | uint64_t{length} << 48);
    store(at + 16, uint32_t{0});
    store_data64(at + 20, r.data, length);
    store(at + 84, uint32_t{0});
}

inline void encode_lin(uint8_t* at, const blf_lin_record& r) {
    static_assert(offsetof(lin_message, data) == 4 && offsetof(lin_message, fsm_id) == 12 &&
                  offsetof(lin_message, crc) == 16 && offsetof(lin_message, dir) == 18);
    const uint8_t dlc = r.dlc < 8 ? r.dlc : 8;
    store(at, static_cast<uint32_t>((r.channel + 1u) | (r.id & 0x3Fu) << 16 | uint32_t{dlc} << 24));
    store(at + 4, first_bytes(r.data, dlc));
    store(at + 12, uint32_t{0});  // state machine and timing bytes unknown
    store(at + 16, uint64_t{r.checksum} | uint64_t{r.flags & 0x01u} << 16);
}

inline void encode_gps(uint8_t* at, const blf_gps_record& r) {
    static_assert(offsetof(gps_event, channel) == 4 && offsetof(gps_event, latitude) == 8);
    store(at, uint64_t{r.channel + 1u} << 32);  // flags 0, reserved 0
    store(at + 8, nmea_to_degrees(r.latitude, r.north_south == 'S'));
    store(at + 16, nmea_to_degrees(r.longitude, r.east_west == 'W'));
    store(at + 24, static_cast<double>(r.altitude));
    store(at + 32, static_cast<double>(r.speed_kmh));
    store(at + 40, static_cast<double>(r.course));
}

}  // namespace framelog_detail
