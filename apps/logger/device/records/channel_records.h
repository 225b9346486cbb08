#pragma once
// Per-channel CAN/CAN FD and LIN configuration records, in the byte layouts the device library
// takes and the configuration transfer packs. The types live in the global namespace so that
// they are the very types the device-access header declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qmdev_base.h"

// Bit timing of one CAN phase; one bit lasts 1 + seg1 + seg2 quanta of prescaler / 40 MHz.
struct can_bit_timing {
    uint8_t prescaler;  // clock divider, 0 counts as 1
    uint8_t seg1;       // quanta before the sample point (propagation + phase 1)
    uint8_t seg2;       // quanta after it
    uint8_t sjw;        // synchronisation jump width
};
static_assert(sizeof(can_bit_timing) == 4);

struct can_channel_config {
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t channel;  // 0-based
    uint8_t reserved3;
    can_bit_timing arbitration;
    can_bit_timing data;
    uint8_t resistor;         // 0 off, 1 on
    uint8_t controller_type;  // 0 CAN, 1 ISO CAN FD, 2 non-ISO CAN FD
    uint8_t controller_mode;  // 0 normal ... 5 self-acknowledge
    uint8_t reserved15;
    uint32_t reserved16;
    // filter block (bytes 20-35)
    uint8_t filter_channel;
    uint8_t filter_enable;
    uint8_t filter_frame_type;  // 0 standard, 1 extended
    uint8_t reserved23;
    uint32_t filter_id;
    uint32_t filter_mask;
    uint32_t reserved32;
    uint32_t arbitration_bitrate;
    uint32_t data_bitrate;
};
static_assert(sizeof(can_channel_config) == 44);
static_assert(sizeof(can_channel_config) == QMDEV_CAN_CHANNEL_CONFIG_SIZE);
static_assert(offsetof(can_channel_config, channel) == 2);
static_assert(offsetof(can_channel_config, arbitration) == 4);
static_assert(offsetof(can_channel_config, data) == 8);
static_assert(offsetof(can_channel_config, resistor) == 12);
static_assert(offsetof(can_channel_config, controller_mode) == 14);
static_assert(offsetof(can_channel_config, filter_channel) == 20);
static_assert(offsetof(can_channel_config, filter_id) == 24);
static_assert(offsetof(can_channel_config, filter_mask) == 28);
static_assert(offsetof(can_channel_config, arbitration_bitrate) == 36);
static_assert(offsetof(can_channel_config, data_bitrate) == 40);

struct lin_channel_config {
    uint8_t kind;     // 2 in records the workbench creates
    uint8_t channel;  // 0-based
    uint8_t reserved2[6];
    uint32_t bitrate;  // bit/s
    uint8_t options;   // bits 0-3 protocol, 4 listen assigned only, 7 hold low in stop
    uint8_t reserved13[995];
};
static_assert(sizeof(lin_channel_config) == 1008);
static_assert(sizeof(lin_channel_config) == QMDEV_LIN_CHANNEL_CONFIG_SIZE);
static_assert(offsetof(lin_channel_config, bitrate) == 8);
static_assert(offsetof(lin_channel_config, options) == 12);

namespace qm_logger {

inline constexpr uint32_t can_controller_clock_hz = 40000000;
inline constexpr size_t can_controller_block_offset = 0;
inline constexpr size_t can_controller_block_size = 20;
inline constexpr size_t can_filter_block_offset = 20;
inline constexpr size_t can_filter_block_size = 16;

enum lin_protocol : uint8_t {
    lin_protocol_13 = 0,
    lin_protocol_20 = 1,
    lin_protocol_21 = 2,
    lin_protocol_j2602 = 3,
};
inline constexpr uint8_t lin_options_protocol_mask = 0x0F;
inline constexpr uint8_t lin_options_listen_assigned_only = 0x10;
inline constexpr uint8_t lin_options_hold_low_in_stop = 0x80;

can_channel_config default_can_channel_config(uint8_t channel);
lin_channel_config default_lin_channel_config(uint8_t channel);

// Clears the vector and refills it with `count` default records, record i on channel i.
void rebuild_can_channels(std::vector<can_channel_config>& channels, uint16_t count);
void rebuild_lin_channels(std::vector<lin_channel_config>& channels, uint16_t count);

// Quanta per bit: 1 + seg1 + seg2.
uint32_t can_bit_quanta(const can_bit_timing& t);
// 40 MHz / max(prescaler, 1) / (1 + seg1 + seg2), integer division.
uint32_t can_bit_timing_bitrate(const can_bit_timing& t);
// (seg1 + 1) * 100 / (seg1 + seg2 + 1), in percent.
double can_bit_timing_sample_point(const can_bit_timing& t);

inline uint8_t lin_options_protocol(uint8_t options) { return options & lin_options_protocol_mask; }
inline uint8_t lin_options_with_protocol(uint8_t options, uint8_t protocol) {
    return static_cast<uint8_t>((options & ~lin_options_protocol_mask) |
                                (protocol & lin_options_protocol_mask));
}

}  // namespace qm_logger
