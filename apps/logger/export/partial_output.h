// What a failed or stopped export leaves on disk: nothing when no frame was written, else
// files that end at their last whole line or record, renamed so that no one takes them for a
// complete export.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "export_job.h"

namespace qm_logger {

// "name.asc" -> "name_incomplete.asc", "name.eth.pcap" -> "name_incomplete.eth.pcap".
std::filesystem::path incomplete_path_for(const std::filesystem::path& path);

// Cuts a text file after its last line end. False when it cannot be read or cut.
bool cut_to_last_line(const std::filesystem::path& path);
// Cuts a capture file after its last whole record (keeps nothing of a damaged global header).
bool cut_to_last_pcap_record(const std::filesystem::path& path);

// Settles the closed outputs of `job` (the BLF file closes itself at its last whole
// container). Returns the path of the kept incomplete output, empty when none was kept.
std::wstring settle_partial_outputs(const logger_export_job_t& job, uint64_t frames_written);

}  // namespace qm_logger
