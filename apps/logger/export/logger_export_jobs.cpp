#include "logger_export_jobs.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "pcap_writer.h"
#include "time_text.h"
#include "wide_path.h"

namespace qm_logger {

namespace {

// A dangling link counts as taken too: writing through it could land anywhere. A path whose
// status cannot be read (its directory is missing or no directory) is free: opening it fails
// and the export reports that, where treating it as taken would search for a name forever.
bool taken_on_disk(const std::wstring& path) {
    auto p = path_from_wide(path);
    if (!p) return false;
    std::error_code ec;
    auto st = std::filesystem::symlink_status(*p, ec);
    if (ec) return false;
    return st.type() != std::filesystem::file_type::not_found;
}

// A name is free only when no file the job may create exists: the main file and, for BLF,
// the capture beside it (created with truncation when the first Ethernet frame arrives).
bool taken(const std::wstring& path, bool asc) {
    return taken_on_disk(path) || (!asc && taken_on_disk(pcap_path_for(path)));
}

std::wstring join(const std::wstring& dir, const std::wstring& name) {
    if (dir.empty()) return name;
    if (dir.back() == L'/') return dir + name;
    return dir + L"/" + name;
}

}  // namespace

uint64_t export_base_offset_us(uint64_t create_time_us, bool asc) {
    return create_time_us % (asc ? 1'000'000u : 1'000u);
}

std::vector<logger_export_job_t> build_export_jobs(const std::vector<file_entry>& list,
                                                   const std::wstring& dir, const std::string& prefix,
                                                   bool asc) {
    std::vector<logger_export_job_t> jobs;
    std::set<std::wstring> chosen;
    const std::wstring ext = asc ? L".asc" : L".blf";
    for (size_t i = 0; i < list.size(); ++i) {
        const file_entry& e = list[i];
        if (!e.selected) continue;
        std::string base_utf8 = format_utc_micros_for_file(e.info.create_time_us);
        if (!prefix.empty()) base_utf8 += "_" + prefix;
        const std::wstring base = wide_from_utf8(base_utf8);

        std::wstring path = join(dir, base + ext);
        for (unsigned n = 1; taken(path, asc); ++n) path = join(dir, base + L"_" + std::to_wstring(n) + ext);
        if (chosen.count(path)) {
            const std::wstring base2 = base + L"_f" + std::to_wstring(e.info.file_index);
            path = join(dir, base2 + ext);
            for (unsigned v = 1; chosen.count(path) || taken(path, asc); ++v)
                path = join(dir, base2 + L"_" + std::to_wstring(v) + ext);
        }
        chosen.insert(path);

        logger_export_job_t job;
        job.list_index = static_cast<int32_t>(i);
        job.output_path = path;
        job.format = asc ? export_format_asc : export_format_blf;
        job.info = e.info;
        job.base_offset_us = export_base_offset_us(e.info.create_time_us, asc);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace qm_logger
