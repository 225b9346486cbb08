#pragma once
// Rules of the partition editor on the settings page, kept apart from the drawing.
#include <cstdint>

#include "qmdev_base.h"

namespace qm_logger {

inline constexpr uint64_t mib = uint64_t{1} << 20;
inline constexpr uint64_t gib = uint64_t{1} << 30;
inline constexpr uint64_t file_cut_min_mb = 10;
inline constexpr uint64_t file_cut_max_mb = 5120;

// Partitions the layout may have: its limit (0 counts as 8), never above 8.
int partition_max(const disk_info& d);
// The count edit mode starts with: the layout's own, within 1 … max(partition_max, 1).
uint32_t clamped_partition_count(const disk_info& d);
// File-cut size in bytes for an entered number of MB (clamped to 10 … 5,120 MB).
uint64_t file_cut_bytes(uint64_t entered_mb);
// Partitions the rules look at: the first min(partition count, 8).
int counted_partitions(const disk_info& d);
// False when a CAN/LIN/… type (1-5) already belongs to another counted partition.
bool data_type_allowed(const disk_info& d, int partition, uint8_t type);
// False when the other counted partitions plus `gb` GiB exceed the disk.
bool capacity_allowed(const disk_info& d, int partition, uint64_t gb);
// Free space in GiB: total minus the first min(partition_max, count) capacities, 0 when full.
uint64_t free_space_gb(const disk_info& d);
// The layout sent with command 1: the edit copy with the option byte the device expects.
disk_info layout_to_send(const disk_info& edit, const disk_info& device);

}  // namespace qm_logger
