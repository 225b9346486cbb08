/*
 * Trims and renames what an export that ended early has written. settle_partial_outputs drives the
 * rest: with no frame written it removes the outputs, otherwise it cuts the ASC text or the
 * capture back to its last whole unit and then renames it; a BLF main file is only renamed. The
 * cuts read sizes and bytes from disk, so the writers must have closed their streams before.
 */
#include "partial_output.h"

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "pcap_writer.h"
#include "wide_path.h"

namespace qm_logger {

namespace {

constexpr std::string_view incomplete_marker = "_incomplete";
constexpr std::string_view pcap_suffix = ".eth.pcap";
constexpr uint64_t pcap_global_header = 24;
constexpr uint64_t pcap_record_header = 16;

// Reads the low byte first, as put_u32 in the capture writer stores it, whatever the host's byte
// order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool resize(const std::filesystem::path& path, uint64_t size) {
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    return !ec;
}

}  // namespace

std::filesystem::path incomplete_path_for(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // The two-part suffix is tested first, because the last dot alone would turn "a.eth.pcap" into
    // "a.eth_incomplete.pcap".
    size_t dot = name.size() >= pcap_suffix.size() &&
                         name.compare(name.size() - pcap_suffix.size(), pcap_suffix.size(), pcap_suffix) == 0
                     ? name.size() - pcap_suffix.size()
                     : name.rfind('.');
    // Without a dot, or with only a leading one, the marker goes at the end of the name.
    if (dot == std::string::npos || dot == 0) dot = name.size();
    name.insert(dot, incomplete_marker);
    return path.parent_path() / name;
}

bool cut_to_last_line(const std::filesystem::path& path) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::array<char, 4096> block;
    // Searches backwards in blocks; `size` is the end of the part not yet searched. A 5000-byte
    // file is read from 904 to 5000, then from 0 to 904.
    while (size > 0) {
        const uint64_t n = std::min<uint64_t>(size, block.size());
        in.seekg(std::streamoff(size - n));
        if (!in.read(block.data(), std::streamsize(n))) return false;
        for (uint64_t i = n; i > 0; --i)
            if (block[i - 1] == '\n') return resize(path, size - n + i);
        size -= n;
    }
    // No line end anywhere means not even one whole line, so nothing is kept.
    return resize(path, 0);
}

bool cut_to_last_pcap_record(const std::filesystem::path& path) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    if (size < pcap_global_header) return resize(path, 0);
    std::ifstream in(path, std::ios::binary);
    uint64_t whole = pcap_global_header;
    uint8_t head[pcap_record_header];
    // `whole` is the end of the last complete record. With one 60-byte frame it moves from 24 to
    // 100; if the next record claims more bytes than the file has, the loop stops and the file is
    // cut to 100.
    while (whole + pcap_record_header <= size) {
        in.seekg(std::streamoff(whole + 8));  // included length
        if (!in.read(reinterpret_cast<char*>(head), 4)) return false;
        const uint64_t end = whole + pcap_record_header + le32(head);
        if (end > size) break;
        whole = end;
    }
    return whole == size || resize(path, whole);
}

std::wstring settle_partial_outputs(const logger_export_job_t& job, uint64_t frames_written) {
    const auto main = path_from_wide(job.output_path);
    if (!main) return {};
    const auto pcap = job.format == export_format_asc ? std::optional<std::filesystem::path>{}
                                                      : path_from_wide(pcap_path_for(job.output_path));
    std::error_code ec;
    if (frames_written == 0) {
        std::filesystem::remove(*main, ec);
        if (pcap) std::filesystem::remove(*pcap, ec);
        return {};
    }
    if (job.format == export_format_asc) cut_to_last_line(*main);
    if (pcap && std::filesystem::exists(*pcap, ec)) {
        cut_to_last_pcap_record(*pcap);
        std::filesystem::rename(*pcap, incomplete_path_for(*pcap), ec);
    }
    const std::filesystem::path marked = incomplete_path_for(*main);
    std::filesystem::rename(*main, marked, ec);
    if (ec) return job.output_path;  // kept under its own name
    return wide_from_utf8(marked.string());
}

}  // namespace qm_logger
