// Partition editor rules.
#include "disk_layout.h"

#include <algorithm>

namespace qm_logger {

// A limit of 0 gives 8, 4 gives 4 and 12 gives 8.
int partition_max(const disk_info& d) {
    return std::min<int>(d.partition_limit == 0 ? 8 : d.partition_limit, 8);
}

// With a limit of 4, a count of 6 becomes 4 and a count of 0 becomes 1.
uint32_t clamped_partition_count(const disk_info& d) {
    const uint32_t c = d.partition_count;
    const uint32_t m = static_cast<uint32_t>(std::max(partition_max(d), 1));
    if (c > m) return m;
    return c != 0 ? c : 1;
}

// Clamping before the multiplication keeps the product from overflowing: 5 becomes 10 MB, or
// 10,485,760 bytes.
uint64_t file_cut_bytes(uint64_t entered_mb) {
    return std::clamp(entered_mb, file_cut_min_mb, file_cut_max_mb) * mib;
}

int counted_partitions(const disk_info& d) { return std::min<int>(d.partition_count, 8); }

bool data_type_allowed(const disk_info& d, int partition, uint8_t type) {
    if (type == 0) return true;
    const int n = counted_partitions(d);
    for (int i = 0; i < n; ++i) {
        // The partition's own type is skipped, so choosing it again is allowed. Type 0 may repeat.
        if (i != partition && d.partitions[i].data_type == type) return false;
    }
    return true;
}

bool capacity_allowed(const disk_info& d, int partition, uint64_t gb) {
    // Sums are checked for overflow: an absurd entry must be refused, not wrap to a small one.
    if (gb > UINT64_MAX / gib) return false;
    uint64_t sum = gb * gib;
    const int n = counted_partitions(d);
    for (int i = 0; i < n; ++i) {
        // The edited partition's old capacity is left out because gb replaces it. On a 100 GiB
        // disk with 60 GiB in the others, 40 passes and 41 fails.
        if (i == partition) continue;
        if (d.partitions[i].capacity > UINT64_MAX - sum) return false;
        sum += d.partitions[i].capacity;
    }
    return d.total_capacity >= sum;
}

uint64_t free_space_gb(const disk_info& d) {
    const int n = std::min<int>(partition_max(d), d.partition_count);
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t c = d.partitions[i].capacity;
        // The sum sticks at the maximum instead of wrapping, so absurd capacities give 0 free
        // rather than a large number.
        sum = c > UINT64_MAX - sum ? UINT64_MAX : sum + c;
    }
    return sum < d.total_capacity ? (d.total_capacity - sum) / gib : 0;
}

disk_info layout_to_send(const disk_info& edit, const disk_info& device) {
    disk_info out = edit;
    // Taken from the device's layout, not the edit copy: 2 stays 2, anything else becomes 0.
    out.disk_option = device.disk_option == 2 ? 2 : 0;
    return out;
}

}  // namespace qm_logger
