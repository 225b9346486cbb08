/*
 * Builds the fixed-layout request packets and derives what is shown from the logger's replies. The
 * specific builders start from make_logger_request, which zeroes the whole packet, and then set
 * their own arguments, so bytes they leave alone stay zero. The other functions are pure: they
 * keep no state and depend on their arguments alone.
 */
#include "logger_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qm_logger {

namespace {

// `offset` counts from the start of the request, not from args, and is not checked, so offset + 4
// must stay inside the record. memcpy works at any alignment and stores the host's byte order.
void put_u32(logger_v1_request& r, size_t offset, uint32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &v, sizeof v);
}

}  // namespace

logger_v1_request_packet make_logger_request(uint8_t code) {
    logger_v1_request_packet p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.request.code = code;
    return p;
}

logger_v1_request_packet make_file_info_request(uint8_t disk, uint8_t partition) {
    logger_v1_request_packet p = make_logger_request(cmd_file_info);
    p.request.args[0] = disk;
    p.request.args[1] = partition;
    return p;
}

logger_v1_request_packet make_export_request(uint8_t code, uint8_t disk, uint8_t partition,
                                             uint32_t file_index) {
    logger_v1_request_packet p = make_logger_request(code);
    p.request.args[0] = disk;
    p.request.args[1] = partition;
    put_u32(p.request, 12, file_index);
    // Offset 16 (a u64 0 for the export start) is already zero.
    return p;
}

logger_v1_request_packet make_record_request(bool start, uint8_t disk) {
    logger_v1_request_packet p = make_logger_request(start ? cmd_record_start : cmd_record_stop);
    p.request.args[0] = disk;
    return p;
}

logger_v1_request_packet make_delete_request(uint8_t partition, uint8_t mode, uint32_t count) {
    logger_v1_request_packet p = make_logger_request(cmd_file_delete);
    p.request.args[0] = partition;
    p.request.args[1] = mode;
    // Mode 3 ignores `count`; its field keeps the zero from make_logger_request.
    if (mode != 3) put_u32(p.request, 12, count);
    return p;
}

uint8_t request_disk(int disk_index) {
    if (disk_index < 0) return 0;
    if (disk_index >= 2) return 1;
    return static_cast<uint8_t>(disk_index);
}

int device_activity_of(bool session_open, bool exporting, bool status_valid, const runtime_status& status) {
    // Comes first because the fields of `status` mean nothing until a valid status has arrived.
    if (!session_open || !status_valid) return activity_unknown;
    if (exporting) return activity_exporting;
    if (status.state == 1) return activity_recording;
    // State 1 has already returned, so a recording logger is reported as recording even when
    // logger_ready is not set.
    if (!status.logger_ready || status.state != 0) return activity_busy;
    return activity_idle;
}

int usable_partitions(const disk_info& disk) {
    // A limit of 0 stands for 8. Count 5 with limit 3 gives 3; count 10 with limit 12 gives 8.
    // partition_file_count relies on this cap to bound its array index.
    const int limit = disk.partition_limit == 0 ? 8 : disk.partition_limit;
    return std::min({static_cast<int>(disk.partition_count), limit, 8});
}

uint16_t partition_file_count(const disk_info& disk, int index) {
    if (index < 0 || index >= usable_partitions(disk)) return 0;
    return disk.partitions[index].file_count;
}

const char* partition_type_name(uint8_t data_type) {
    static const char* const names[] = {"No Limit", "CAN (FD)", "LIN", "FlexRay", "Ethernet", "GPS"};
    return data_type < 6 ? names[data_type] : "";
}

// Compares by position, so the same files in another order count as different. Selection flags are
// ignored, and two empty lists are equal.
bool same_file_list(const std::vector<file_info>& received, const std::vector<file_entry>& list) {
    if (received.size() != list.size()) return false;
    for (size_t i = 0; i < received.size(); ++i) {
        const file_info& a = received[i];
        const file_info& b = list[i].info;
        if (a.disk != b.disk || a.partition != b.partition || a.file_index != b.file_index ||
            a.create_time_us != b.create_time_us || a.modify_date != b.modify_date ||
            a.modify_time != b.modify_time || a.message_count != b.message_count || a.size_kb != b.size_kb)
            return false;
    }
    return true;
}

std::string format_capacity(uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < (uint64_t{1} << 20)) {
        std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(bytes) / 1024.0);
    } else if (bytes < (uint64_t{1} << 30)) {
        std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
    }
    return buf;
}

std::string format_recorded_time(uint64_t elapsed_ms) {
    // Drops the part below a second: 3723999 ms becomes 3723 s and "01:02:03".
    const uint64_t s = elapsed_ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    return buf;
}

}  // namespace qm_logger
