/*
 * Builds zeroed default records for CAN and LIN channels, refills whole channel lists with them,
 * and derives bitrate and sample point from a CAN bit timing.
 */
#include "records/channel_records.h"

#include <cstring>

namespace qm_logger {

can_channel_config default_can_channel_config(uint8_t channel) {
    can_channel_config c;
    std::memset(&c, 0, sizeof c);
    c.channel = channel;
    // Timing and stated bitrate must agree: 40 MHz / 1 / (1 + 63 + 16) = 500000, sampled at 64 /
    // 80 = 80 %. The data phase gives 40 MHz / 20 = 2000000, also at 80 %.
    c.arbitration = {1, 63, 16, 15};
    c.data = {1, 15, 4, 3};
    c.controller_type = 1;
    c.filter_mask = 0x7FF;
    c.arbitration_bitrate = 500000;
    c.data_bitrate = 2000000;
    return c;
}

lin_channel_config default_lin_channel_config(uint8_t channel) {
    lin_channel_config c;
    std::memset(&c, 0, sizeof c);
    c.kind = 2;
    c.channel = channel;
    c.bitrate = 19200;
    c.options = lin_protocol_21;
    return c;
}

void rebuild_can_channels(std::vector<can_channel_config>& channels, uint16_t count) {
    channels.clear();
    channels.reserve(count);
    // The channel field is one byte, so record 256 would wrap to channel 0.
    for (uint16_t i = 0; i < count; ++i)
        channels.push_back(default_can_channel_config(static_cast<uint8_t>(i)));
}

void rebuild_lin_channels(std::vector<lin_channel_config>& channels, uint16_t count) {
    channels.clear();
    channels.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        channels.push_back(default_lin_channel_config(static_cast<uint8_t>(i)));
}

uint32_t can_bit_quanta(const can_bit_timing& t) { return 1u + t.seg1 + t.seg2; }

uint32_t can_bit_timing_bitrate(const can_bit_timing& t) {
    // Keeps the division defined for a zeroed record.
    uint32_t prescaler = t.prescaler ? t.prescaler : 1u;
    return can_controller_clock_hz / prescaler / can_bit_quanta(t);
}

double can_bit_timing_sample_point(const can_bit_timing& t) {
    return (t.seg1 + 1.0) * 100.0 / static_cast<double>(can_bit_quanta(t));
}

}  // namespace qm_logger
