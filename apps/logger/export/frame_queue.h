#pragma once
// What the export worker's queue carries: the frame kinds and the queued copy of an Ethernet
// frame (CAN, LIN and GPS frames travel in the device library's own record layouts).
#include <cstddef>
#include <cstdint>

#include "qmdev_base.h"

namespace qm_logger {

enum frame_kind : int32_t { frame_can = 1, frame_lin = 2, frame_gps = 3, frame_eth = 4 };

inline constexpr size_t eth_frame_max_bytes = 1612;

#pragma pack(push, 1)
struct eth_frame_record {
    uint8_t head[16];       // descriptor bytes 0-15 (timestamp at 8)
    uint64_t zero_pointer;  // the frame pointer is not kept
    uint8_t tail[8];        // descriptor bytes 24-31
    uint16_t length;        // min(frame length, 1612)
    uint8_t data[eth_frame_max_bytes];
    uint16_t zero_end;
};
#pragma pack(pop)
inline constexpr size_t eth_record_size = sizeof(eth_frame_record);
inline constexpr size_t eth_time_offset = 8;
inline constexpr size_t eth_length_offset = offsetof(eth_frame_record, length);
inline constexpr size_t eth_data_offset = offsetof(eth_frame_record, data);
static_assert(eth_record_size == 1648);
static_assert(eth_length_offset == 32);
static_assert(eth_data_offset == 34);

// Builds the queued copy of one Ethernet frame; the frame bytes are cut to 1612.
void build_eth_frame_record(const eth_frame_event& ev, eth_frame_record* out);

}  // namespace qm_logger
