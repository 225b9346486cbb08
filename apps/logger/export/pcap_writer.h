// Ethernet frames of a BLF export, in a classic capture file (microsecond timestamps) beside
// the BLF file: name.blf gets name.eth.pcap, created when the first Ethernet frame arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "export_job.h"
#include "frame_queue.h"

namespace qm_logger {

// Every frame the queue keeps fits whole.
inline constexpr uint32_t pcap_snapshot_length = eth_frame_max_bytes;

// The capture file's path for a job's output path (extension replaced by ".eth.pcap").
std::wstring pcap_path_for(const std::wstring& output_path);

// Writes one Ethernet frame record (`size` bytes: timestamp at 8, length at 32, frame bytes
// from 34) into the job's capture file, creating it (and closing one open for another path)
// when needed. False when the file cannot be created or the stream is no longer good.
bool write_pcap_frame(std::wstring& pcap_path, std::ofstream& pcap_stream, const logger_export_job_t& job,
                      const void* record, size_t size, uint64_t first);

// Closes the capture file and empties its path; true when everything written reached the file.
bool close_pcap(std::wstring& pcap_path, std::ofstream& pcap_stream);

}  // namespace qm_logger
