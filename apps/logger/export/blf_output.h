// BLF export through libFramelog: the records handed to its blf_write_* operations.
#pragma once

#include <cstdint>

#include "export_job.h"
#include "framelog.h"

namespace qm_logger {

// Starts the job's BLF file with the file's creation time (UTC, millisecond part) as the
// measurement start. Returns the writer handle, 0 on failure (nothing left open).
uint64_t open_blf(const logger_export_job_t& job);

// One frame each; false without calling the library when the handle is 0, or when the library
// reports a failure. write_blf_can takes classic and CAN FD frames (FD flags bit 0).
bool write_blf_can(uint64_t handle, const can_frame_record& frame, uint64_t first, uint64_t base);
bool write_blf_lin(uint64_t handle, const lin_frame_record& frame, uint64_t first, uint64_t base);
bool write_blf_gps(uint64_t handle, const gps_record& frame, uint64_t first, uint64_t base);

// Ends the file (blf_write_end); true when the library finished it. A 0 handle is a no-op.
bool end_blf(uint64_t handle);

// The records passed to the library for a frame at output time `time_us`.
blf_can_record make_blf_can_record(const can_frame_record& frame, uint64_t time_us);
blf_can_fd_record make_blf_can_fd_record(const can_frame_record& frame, uint64_t time_us);
blf_lin_record make_blf_lin_record(const lin_frame_record& frame, uint64_t time_us);
blf_gps_record make_blf_gps_record(const gps_record& frame, uint64_t time_us);

}  // namespace qm_logger
