// Small builders for device frame records used across the writer tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "qmdev_base.h"

namespace export_test {

// The DLC is independent of the number of data bytes given, so tests can build inconsistent
// frames. Bytes not listed are zero, and the list must fit the data array.
inline can_frame_record can_frame(uint64_t t, uint8_t channel, uint32_t id, uint8_t flags, uint8_t dlc,
                                  std::initializer_list<uint8_t> data = {}, uint8_t fd_flags = 0) {
    can_frame_record f{};
    f.timestamp = t;
    f.id = id;
    f.channel = channel;
    f.dlc = dlc;
    f.flags = flags;
    f.fd_flags = fd_flags;
    size_t i = 0;
    for (uint8_t b : data) f.data[i++] = b;
    return f;
}

// Mode, flags and the numbered bytes stay zero until a test sets them.
inline lin_frame_record lin_frame(uint64_t t, uint8_t channel, uint8_t id, uint8_t dlc,
                                  std::initializer_list<uint8_t> data = {}) {
    lin_frame_record f{};
    f.timestamp = t;
    f.channel = channel;
    f.id = id;
    f.dlc = dlc;
    size_t i = 0;
    for (uint8_t b : data) f.data[i++] = b;
    return f;
}

// A fixed position, 48 degrees 7.038 minutes north. The last field, 0x21, holds channel 2 in its
// high nibble.
inline gps_record gps_fix(uint64_t t) {
    gps_record g{};
    g.timestamp = t;
    g.utc_time = 123519;
    g.utc_date = 230394;
    g.latitude = 4807.038f;
    g.longitude = 1131.0f;
    g.speed_knots = 10.0f;
    g.course = 84.4f;
    g.altitude = 545.4f;
    g.ns = 'N';
    g.ew = 'E';
    g.satellites = 8;
    g.channel_validity = 0x21;
    return g;
}

// An Ethernet frame record as the callback queues it: 1648 bytes, timestamp at 8, length at
// 32, frame bytes from 34.
inline std::vector<uint8_t> eth_record(uint64_t t, uint16_t length, uint8_t seed = 0) {
    std::vector<uint8_t> r(1648, 0);
    std::memcpy(r.data() + 8, &t, 8);
    std::memcpy(r.data() + 32, &length, 2);
    // The length field keeps the requested value, but at most 1612 bytes are filled, which ends at
    // 1646 of 1648. Bytes step by 7 modulo 256: seed 9 gives 9, 16, 23.
    for (size_t i = 0; i < length && i < 1612; ++i) r[34 + i] = static_cast<uint8_t>(seed + i * 7);
    return r;
}

}  // namespace export_test
