// Logger commands and the pure rules around them: request records, the device activity, the
// partition table, the file list and the status-line texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qmdev_base.h"

namespace qm_logger {

enum logger_command : uint8_t {
    cmd_disk_info = 0,
    cmd_format = 1,
    cmd_file_info = 2,
    cmd_export_start = 3,
    cmd_export_stop = 4,
    cmd_record_start = 5,
    cmd_record_stop = 6,
    cmd_clock_query = 8,
    cmd_enable_disk = 10,
    cmd_file_delete = 12,
    cmd_runtime_status = 14,
};

enum device_activity_value : int {
    activity_unknown = 0,
    activity_idle = 1,
    activity_recording = 2,
    activity_exporting = 3,
    activity_busy = 4,
};

// A zero-filled request with its code, marked valid.
logger_v1_request_packet make_logger_request(uint8_t code);
// Command 2: disk at 8, partition at 9.
logger_v1_request_packet make_file_info_request(uint8_t disk, uint8_t partition);
// Commands 3 and 4: disk at 8, partition at 9, file index (u32) at 12; command 3 also a u64 0
// at 16.
logger_v1_request_packet make_export_request(uint8_t code, uint8_t disk, uint8_t partition,
                                             uint32_t file_index);
// Commands 5 and 6: disk at 8.
logger_v1_request_packet make_record_request(bool start, uint8_t disk);
// Command 12: partition at 8, mode at 9, count (u32) at 12 except for mode 3.
logger_v1_request_packet make_delete_request(uint8_t partition, uint8_t mode, uint32_t count);

// The disk a request names: 0 for a negative choice, 1 for 2 or more.
uint8_t request_disk(int disk_index);

// Derived state of the logger, tested in this order: no session or no valid status 0,
// exporting 3, recording 2, not ready or another state 4, idle 1.
int device_activity_of(bool session_open, bool exporting, bool status_valid, const runtime_status& status);

// The smallest of the partition count, the limit (0 = 8) and 8; may be 0.
int usable_partitions(const disk_info& disk);
// File count of partition `index`; 0 outside the usable partitions.
uint16_t partition_file_count(const disk_info& disk, int index);
// Name of a partition data type for export file names; empty for an unknown type.
const char* partition_type_name(uint8_t data_type);

// One row of the file list: the panel's selection flag and the file as the logger listed it.
struct file_entry {
    uint8_t selected = 0;
    uint8_t reserved[7] = {};
    file_info info{};
};
static_assert(sizeof(file_entry) == 552);

// The verify comparison: same count and, entry by entry, the same disk, partition, index,
// creation time, modification date and time, message count and size.
bool same_file_list(const std::vector<file_info>& received, const std::vector<file_entry>& list);

// "1.50 GB" style capacity; bytes below 1024 as an integer ("512 B").
std::string format_capacity(uint64_t bytes);
// Milliseconds as hh:mm:ss with at least two digits each ("01:02:03", hours may pass 99).
std::string format_recorded_time(uint64_t elapsed_ms);

}  // namespace qm_logger
