// Turning the selected rows of the file list into export jobs with unique output names.
#pragma once

#include <string>
#include <vector>

#include "export_job.h"
#include "logger_protocol.h"

namespace qm_logger {

// One job per selected entry, in list order. Names: creation time for files ("2024_1_5_ 8_7_9"),
// "_" + prefix when there is one, then ".asc" or ".blf". A name that exists on disk gets
// "_1", "_2", ...; a name already given out in this batch becomes base + "_f" + file index
// (then "_1", ... again). A name counts as taken when any file the job creates exists (for
// BLF also the ".eth.pcap" capture), so no file is ever overwritten.
std::vector<logger_export_job_t> build_export_jobs(const std::vector<file_entry>& list,
                                                   const std::wstring& dir, const std::string& prefix,
                                                   bool asc);

// Creation time minus the creation time cut to whole seconds (ASC) or milliseconds (BLF).
uint64_t export_base_offset_us(uint64_t create_time_us, bool asc);

}  // namespace qm_logger
