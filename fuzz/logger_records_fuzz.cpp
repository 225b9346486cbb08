// The decoders of what a logger sends about itself: configuration blocks of an upload (filters,
// controllers, LIN records, GPS) and the disk information with its partition rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config_blocks.h"
#include "default_max_len.h"
#include "disk_layout.h"
#include "records/channel_records.h"

using namespace qm_logger;

namespace {

// Volatile, so the final store must happen and the sums feeding it can't be optimised away as
// unused.
volatile uint64_t g_sink;

// Takes input of any length: a short one leaves the rest of the record zero, a long one is cut at
// sizeof d.
disk_info disk_from(const uint8_t* data, size_t size) {
    disk_info d;
    std::memset(&d, 0, sizeof d);
    std::memcpy(&d, data, size < sizeof d ? size : sizeof d);
    return d;
}

uint64_t disk_rules(const uint8_t* data, size_t size) {
    const disk_info device = disk_from(data, size);
    // Bytes past the first record form the edited layout; without them the device's own layout
    // stands in, so layout_to_send gets two equal records.
    const disk_info edit =
        size > sizeof device ? disk_from(data + sizeof device, size - sizeof device) : device;
    uint64_t acc = uint64_t(partition_max(device)) + clamped_partition_count(device) +
                   counted_partitions(device) + free_space_gb(device);
    // Starts at -1 so the rules also meet a negative index; in the shifted capacity below, that
    // wraps to 0xFFFFFF0000000000, while 0 gives 0.
    for (int p = -1; p <= 9; ++p) {
        for (uint8_t t = 0; t < 8; ++t) acc += data_type_allowed(device, p, t);
        acc += capacity_allowed(device, p, edit.partitions[0].capacity);
        acc += capacity_allowed(device, p, uint64_t(p) << 40);
    }
    const disk_info sent = layout_to_send(edit, device);
    acc += sent.partition_count + file_cut_bytes(edit.partitions[1].file_cut_size);
    return acc;
}

uint64_t upload(const uint8_t* data, size_t size) {
    // The extra block gives a partial tail room and keeps the vector non-empty: one and a half
    // blocks of input give two, exactly two give three, the last all zero.
    std::vector<dev_config_block> blocks(size / sizeof(dev_config_block) + 1);
    std::memset(blocks.data(), 0, blocks.size() * sizeof(dev_config_block));
    std::memcpy(blocks.data(), data, size);
    uint64_t acc = 0;
    for (const auto& f : received_filters(blocks)) acc += f[0];
    std::vector<can_channel_config> can;
    std::vector<lin_channel_config> lin;
    // The input's length sets these arguments, 0 to 16 and 0 to 4: 40 bytes give 6 and 0.
    rebuild_can_channels(can, uint16_t(size % 17));
    rebuild_lin_channels(lin, uint16_t(size % 5));
    rebuild_records_from_blocks(blocks, can, lin);
    for (const auto& c : can) acc += c.arbitration_bitrate + c.data_bitrate + c.filter_id;
    if (auto g = read_gps_block(blocks)) acc += g->enable + g->rate_index;
    acc += gps_matches(blocks, gps_payload(true, 1));
    acc += filters_match(received_filters(blocks), received_filters(blocks));
    return acc;
}

}  // namespace

// An upload of eight blocks, or two disk records.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qm_fuzz_default_max_len(argc, argv, 1 + 8 * sizeof(dev_config_block));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // An odd first byte picks the disk rules, an even one the upload; neither sees that byte.
    g_sink = data[0] & 1 ? disk_rules(data + 1, size - 1) : upload(data + 1, size - 1);
    return 0;
}
