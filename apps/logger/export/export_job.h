// One stored file to export, as the export queue hands it to the export worker.
#pragma once

#include <cstdint>
#include <string>

#include "qmdev_base.h"

namespace qm_logger {

inline constexpr int32_t export_format_blf = 0;
inline constexpr int32_t export_format_asc = 1;

struct logger_export_job_t {
    int32_t list_index = -1;   // position of the file in the file list
    std::wstring output_path;  // full path of the file to write
    int32_t format = export_format_blf;
    file_info info{};  // the file as listed
    // Creation time minus the creation time cut to whole seconds (ASC) or milliseconds (BLF).
    uint64_t base_offset_us = 0;
};
static_assert(sizeof(logger_export_job_t) == 600);

// Output time in microseconds of a frame with device timestamp t: the job's base offset plus
// the distance from the job's first frame; frames stamped before the first one get the offset.
inline uint64_t export_frame_time_us(uint64_t t, uint64_t first, uint64_t base_offset_us) {
    return t >= first ? base_offset_us + (t - first) : base_offset_us;
}

}  // namespace qm_logger
