#pragma once
// The 1,040-byte blocks of the logger's stored configuration: building a download from the
// channel records and settings, the checks before it, and reading an upload back into records.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qmdev_base.h"
#include "records/channel_records.h"

namespace qm_logger {

using filter_bytes = std::array<uint8_t, 16>;
using gps_bytes = std::array<uint8_t, 16>;

enum config_block_kind : uint16_t {
    config_kind_can = 1,
    config_kind_lin = 2,
    config_kind_setting = 5,
    config_kind_gps = 10,
};
// Sub-codes of kind 5 (payload byte 0).
enum config_setting_code : uint8_t {
    config_setting_disk = 10,
    config_setting_wakeup = 13,
    config_setting_filter = 15,
};

// Rates of the two GPS recording choices, in Hz.
inline constexpr int gps_record_rates[2] = {1, 2};
// A wake-up delay the device takes is 0 (none) or above this many ms.
inline constexpr uint32_t wakeup_delay_floor_ms = 30000;

struct config_settings {
    int disk_index = 0;
    uint32_t wakeup_delay_ms = 0;
    bool gps_record_enable = false;
    int gps_rate_index = 0;
};

// Identifier and mask together stay inside the frame type's identifier range.
bool filter_fits_frame_type(const can_channel_config& c);
// The channel's 16 filter bytes with the channel number in byte 0.
filter_bytes filter_block_of(const can_channel_config& c);
// Payload byte 0 = 0, byte 8 = recording on, bytes 12-15 = period in ms.
gps_bytes gps_payload(bool enable, int rate_index);

enum class download_refusal { none, wakeup_delay, filter_range };
// What stops a download before anything is sent.
download_refusal check_download(const std::vector<can_channel_config>& can, uint32_t wakeup_delay_ms);

// Every block of a download, in the order the device expects: filters, CAN, LIN, storage,
// wake-up (only when set), GPS.
std::vector<dev_config_block> build_download_blocks(const std::vector<can_channel_config>& can,
                                                    const std::vector<lin_channel_config>& lin,
                                                    const config_settings& s);

// Kind-5/15 blocks among `blocks`, as filter bytes.
std::vector<filter_bytes> received_filters(const std::vector<dev_config_block>& blocks);

// Replaces the records with those an upload carries: controller blocks with bit rates from
// their timing, LIN records whole, then each filter block onto the first record of its channel.
void rebuild_records_from_blocks(const std::vector<dev_config_block>& blocks,
                                 std::vector<can_channel_config>& can, std::vector<lin_channel_config>& lin);

// The first GPS block's recording flag and rate index, when its form is valid (payload byte 0
// is 0, period 500 or 1000 ms).
struct gps_setting {
    bool enable = false;
    int rate_index = 0;
};
std::optional<gps_setting> read_gps_block(const std::vector<dev_config_block>& blocks);
// The received GPS block matches the one that was written (flag and period).
bool gps_matches(const std::vector<dev_config_block>& blocks, const gps_bytes& expected);

// Same count, and each reference block has a received one of its channel with equal enable,
// frame type, identifier and mask.
bool filters_match(const std::vector<filter_bytes>& received, const std::vector<filter_bytes>& reference);

}  // namespace qm_logger
