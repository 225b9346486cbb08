// ASC text logs: a two-line header, then one line per frame. Lines end with CR LF on every
// platform (the files are Windows text files), numbers use no locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "export_job.h"

namespace qm_logger {

inline constexpr std::string_view asc_line_end = "\r\n";

// Creates or truncates the job's output file and writes the header lines; no value when the
// file cannot be created or the header cannot be written.
std::optional<std::ofstream> open_asc(const logger_export_job_t& job);

// Line builders: the line text without its line end. `first` is the job's first frame
// timestamp, `base` its base_offset_us.
std::string asc_can_line(const can_frame_record& frame, uint64_t first, uint64_t base);
std::string asc_lin_line(const lin_frame_record& frame, uint64_t first, uint64_t base);
std::string asc_gps_line(const gps_record& frame, uint64_t first, uint64_t base);
// `record` holds `size` bytes of an Ethernet frame record (timestamp at 8, length at 32, frame
// bytes from 34); a short record is read only as far as it goes.
std::string asc_eth_line(const void* record, size_t size, uint64_t first, uint64_t base);

// The same builders appending to `out`, for callers that reuse one buffer.
void append_asc_can_line(std::string& out, const can_frame_record& frame, uint64_t first, uint64_t base);
void append_asc_lin_line(std::string& out, const lin_frame_record& frame, uint64_t first, uint64_t base);
void append_asc_gps_line(std::string& out, const gps_record& frame, uint64_t first, uint64_t base);
void append_asc_eth_line(std::string& out, const void* record, size_t size, uint64_t first, uint64_t base);

// Replaces every control byte except tab, and DEL, by '?'.
void sanitize_asc_line(std::string& line);

// Sanitises `line`, writes it with its line end and reports whether the stream is still good.
bool write_asc_line(std::ostream& stream, std::string& line);

// Data length of a CAN FD DLC code (0-8, 12, 16, 20, 24, 32, 48, 64; 64 beyond 15).
inline size_t can_fd_dlc_length(uint8_t dlc) {
    static constexpr uint8_t table[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return dlc < 16 ? table[dlc] : 64;
}

}  // namespace qm_logger
