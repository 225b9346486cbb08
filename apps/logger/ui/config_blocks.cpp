// Building and reading the configuration blocks.
#include "config_blocks.h"

#include <algorithm>
#include <cstring>

namespace qm_logger {

namespace {

// Clearing the whole block first gives the payload bytes a builder leaves alone a defined value of
// zero, so the builders below write just the bytes that mean something.
dev_config_block empty_block(uint16_t kind) {
    dev_config_block b;
    std::memset(&b, 0, sizeof b);
    b.kind = kind;
    return b;
}

// Copies through memcpy because p may point at any byte offset, where a cast pointer could be
// misaligned. The bytes are taken in the host's order, which matches the way the builders store
// their integers.
uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The kind alone is not enough: disk, wake-up and filter settings share one kind, and payload byte
// 0 tells them apart.
bool is_filter_block(const dev_config_block& b) {
    return b.kind == config_kind_setting && b.payload[0] == config_setting_filter;
}

filter_bytes filter_of_block(const dev_config_block& b) {
    filter_bytes f;
    std::memcpy(f.data(), b.payload + 8, f.size());
    return f;
}

}  // namespace

// ORing identifier and mask tests both with one AND. Frame type 0 leaves the low 11 bits, so 0x7FF
// passes and 0x800 fails; any other type leaves 29 bits, up to 0x1FFFFFFF.
bool filter_fits_frame_type(const can_channel_config& c) {
    const uint32_t outside = c.filter_frame_type == 0 ? 0xFFFFF800u : 0xE0000000u;
    return ((c.filter_id | c.filter_mask) & outside) == 0;
}

filter_bytes filter_block_of(const can_channel_config& c) {
    filter_bytes f;
    std::memcpy(f.data(), reinterpret_cast<const uint8_t*>(&c) + can_filter_block_offset, f.size());
    // Byte 0 of the copied range is overwritten with the channel number, because filters_match and
    // rebuild_records_from_blocks pair filters with channels by that byte.
    f[0] = c.channel;
    return f;
}

gps_bytes gps_payload(bool enable, int rate_index) {
    gps_bytes g{};
    // An index other than 1 falls back to 0, so the table is not read out of bounds.
    const int index = rate_index == 1 ? 1 : 0;
    // 1 Hz gives 1000 ms and 2 Hz gives 500 ms, the two periods gps_form_valid accepts. A new rate
    // in the table needs its period added there too, or blocks built here would be rejected when
    // read back. The max keeps a zero rate from dividing by zero.
    const uint32_t period = 1000u / static_cast<uint32_t>(std::max(gps_record_rates[index], 1));
    g[8] = enable ? 1 : 0;
    std::memcpy(g.data() + 12, &period, sizeof period);
    return g;
}

// Reports the first problem found, with the delay tested before the filters. A delay of 30000 ms
// is refused, 30001 passes, and 0 passes because it means no wake-up.
download_refusal check_download(const std::vector<can_channel_config>& can, uint32_t wakeup_delay_ms) {
    if (wakeup_delay_ms != 0 && wakeup_delay_ms <= wakeup_delay_floor_ms)
        return download_refusal::wakeup_delay;
    for (const can_channel_config& c : can) {
        // A channel whose filter is off passes whatever its identifier and mask hold.
        if (c.filter_enable && !filter_fits_frame_type(c)) return download_refusal::filter_range;
    }
    return download_refusal::none;
}

std::vector<dev_config_block> build_download_blocks(const std::vector<can_channel_config>& can,
                                                    const std::vector<lin_channel_config>& lin,
                                                    const config_settings& s) {
    std::vector<dev_config_block> out;
    // Two blocks per CAN channel, one per LIN channel, and up to three for disk, wake-up and GPS:
    // 2 CAN and 1 LIN channels reserve 8.
    out.reserve(can.size() * 2 + lin.size() + 3);
    // CAN channels are walked twice so that all filter blocks come before the first controller
    // block. A channel gets a filter block even when its filter is off, which keeps the count
    // equal to the number of channels.
    for (const can_channel_config& c : can) {
        dev_config_block b = empty_block(config_kind_setting);
        b.payload[0] = config_setting_filter;
        const filter_bytes f = filter_block_of(c);
        // Setting data starts at payload byte 8, behind the sub-code in byte 0; filter_of_block
        // reads from the same offset.
        std::memcpy(b.payload + 8, f.data(), f.size());
        out.push_back(b);
    }
    for (const can_channel_config& c : can) {
        dev_config_block b = empty_block(config_kind_can);
        // Just the controller part of the record is copied. The filter travels in its own block,
        // and the bit rates are worked out again from the timing on reading.
        std::memcpy(b.payload, reinterpret_cast<const uint8_t*>(&c) + can_controller_block_offset,
                    can_controller_block_size);
        out.push_back(b);
    }
    for (const lin_channel_config& c : lin) {
        dev_config_block b = empty_block(config_kind_lin);
        // The record's memory layout is the stored layout, so changing a field of the LIN record
        // changes the configuration format.
        std::memcpy(b.payload, &c, sizeof c);
        out.push_back(b);
    }
    dev_config_block disk = empty_block(config_kind_setting);
    disk.payload[0] = config_setting_disk;
    disk.payload[8] = s.disk_index >= 1 ? 1 : 0;
    out.push_back(disk);
    if (s.wakeup_delay_ms != 0) {
        dev_config_block w = empty_block(config_kind_setting);
        w.payload[0] = config_setting_wakeup;
        std::memcpy(w.payload + 8, &s.wakeup_delay_ms, sizeof s.wakeup_delay_ms);
        out.push_back(w);
    }
    dev_config_block gps = empty_block(config_kind_gps);
    const gps_bytes g = gps_payload(s.gps_record_enable, s.gps_rate_index);
    std::memcpy(gps.payload, g.data(), g.size());
    out.push_back(gps);
    return out;
}

std::vector<filter_bytes> received_filters(const std::vector<dev_config_block>& blocks) {
    std::vector<filter_bytes> out;
    for (const dev_config_block& b : blocks) {
        if (is_filter_block(b)) out.push_back(filter_of_block(b));
    }
    return out;
}

// Works in two passes because filter blocks come ahead of the controller blocks in a download: the
// records must exist before a filter can be placed on one.
void rebuild_records_from_blocks(const std::vector<dev_config_block>& blocks,
                                 std::vector<can_channel_config>& can, std::vector<lin_channel_config>& lin) {
    can.clear();
    lin.clear();
    for (const dev_config_block& b : blocks) {
        if (b.kind == config_kind_can) {
            can_channel_config c;
            std::memset(&c, 0, sizeof c);
            std::memcpy(reinterpret_cast<uint8_t*>(&c) + can_controller_block_offset, b.payload,
                        can_controller_block_size);
            // Stays in force for a channel that no filter block names; otherwise the second pass
            // overwrites it.
            c.filter_mask = 0x7FF;
            c.arbitration_bitrate = can_bit_timing_bitrate(c.arbitration);
            c.data_bitrate = can_bit_timing_bitrate(c.data);
            can.push_back(c);
        } else if (b.kind == config_kind_lin) {
            lin_channel_config c;
            std::memcpy(&c, b.payload, sizeof c);
            lin.push_back(c);
        }
    }
    for (const dev_config_block& b : blocks) {
        if (!is_filter_block(b)) continue;
        const filter_bytes f = filter_of_block(b);
        for (can_channel_config& c : can) {
            // With two records of one channel the first takes the filter; with two filter blocks
            // for one channel the later one wins. A filter for an unknown channel is dropped.
            if (c.channel == f[0]) {
                std::memcpy(reinterpret_cast<uint8_t*>(&c) + can_filter_block_offset, f.data(), f.size());
                break;
            }
        }
    }
}

namespace {

// The result points into the vector, so it is good only until the vector changes. Later GPS blocks
// are ignored.
const dev_config_block* first_gps_block(const std::vector<dev_config_block>& blocks) {
    for (const dev_config_block& b : blocks) {
        if (b.kind == config_kind_gps) return &b;
    }
    return nullptr;
}

bool gps_form_valid(const dev_config_block& b) {
    const uint16_t period = rd16(b.payload + 12);
    return b.payload[0] == 0 && (period == 500 || period == 1000);
}

}  // namespace

std::optional<gps_setting> read_gps_block(const std::vector<dev_config_block>& blocks) {
    const dev_config_block* b = first_gps_block(blocks);
    if (!b || !gps_form_valid(*b)) return std::nullopt;
    gps_setting g;
    g.enable = b->payload[8] != 0;
    // The inverse of gps_payload: 500 ms is index 1, and 1000 ms, the other period that passes the
    // form check, is index 0.
    g.rate_index = rd16(b->payload + 12) == 500 ? 1 : 0;
    return g;
}

bool gps_matches(const std::vector<dev_config_block>& blocks, const gps_bytes& expected) {
    const dev_config_block* b = first_gps_block(blocks);
    if (!b || !gps_form_valid(*b)) return false;
    return b->payload[8] == expected[8] && rd16(b->payload + 12) == rd16(expected.data() + 12);
}

// Order does not matter, since each reference filter is searched for in the whole received list.
// Byte 3 and bytes 12 to 15 are left out of the comparison, so a difference there is not a
// mismatch.
bool filters_match(const std::vector<filter_bytes>& received, const std::vector<filter_bytes>& reference) {
    if (received.size() != reference.size()) return false;
    for (const filter_bytes& ref : reference) {
        const auto same = [&](const filter_bytes& r) {
            return r[0] == ref[0] && r[1] == ref[1] && r[2] == ref[2] &&
                   rd32(r.data() + 4) == rd32(ref.data() + 4) && rd32(r.data() + 8) == rd32(ref.data() + 8);
        };
        if (std::none_of(received.begin(), received.end(), same)) return false;
    }
    return true;
}

}  // namespace qm_logger
