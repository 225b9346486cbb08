/*
 * Appends Ethernet frames to a capture file, with the open stream and its path held by the caller
 * and passed in on each call. write_pcap_frame opens the file and writes the global header when
 * the stream is not already on the job's capture, then adds a record header and the frame bytes.
 * close_pcap ends the run and reports write errors that surface only at the flush.
 */
#include "pcap_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "wide_path.h"
#include "frame_queue.h"

namespace qm_logger {
namespace {

// Stores the low byte first by shifting, so the file's byte order does not depend on the host.
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr std::wstring_view pcap_suffix = L".eth.pcap";

// Length of the output path without its extension. Looks only at the end of the path: this
// runs for every Ethernet frame.
size_t stem_length(const std::wstring& output_path) {
    auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    // The test reads `i` before lowering it, so the unsigned index reaches 0 without wrapping into
    // the loop body.
    for (size_t i = output_path.size(); i-- > 0;) {
        if (separator(output_path[i])) break;  // only the last path element can carry one
        // A leading dot names a hidden file, not an extension.
        if (output_path[i] == L'.') return i > 0 && !separator(output_path[i - 1]) ? i : output_path.size();
    }
    return output_path.size();
}

// Whether `pcap_path` is the capture file of `output_path`, without building that path.
bool is_pcap_path_of(const std::wstring& pcap_path, const std::wstring& output_path) {
    const size_t stem = stem_length(output_path);
    return pcap_path.size() == stem + pcap_suffix.size() &&
           pcap_path.compare(0, stem, output_path, 0, stem) == 0 &&
           pcap_path.compare(stem, std::wstring::npos, pcap_suffix) == 0;
}

}  // namespace

std::wstring pcap_path_for(const std::wstring& output_path) {
    std::wstring path = output_path.substr(0, stem_length(output_path));
    path += pcap_suffix;
    return path;
}

bool write_pcap_frame(std::wstring& pcap_path, std::ofstream& pcap_stream, const logger_export_job_t& job,
                      const void* record, size_t size, uint64_t first) {
    if (job.output_path.empty()) return false;
    // Opening truncates, so it must be skipped while the stream is already on this job's capture;
    // otherwise each frame would erase the ones before it.
    if (!(pcap_stream.is_open() && is_pcap_path_of(pcap_path, job.output_path))) {
        if (pcap_stream.is_open()) pcap_stream.close();
        // Error bits left by an earlier file would otherwise count against the new one.
        pcap_stream.clear();
        pcap_path = pcap_path_for(job.output_path);
        auto fs_path = path_from_wide(pcap_path);
        if (fs_path) pcap_stream.open(*fs_path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!fs_path || !pcap_stream.is_open()) {
            // The path is kept only for an open capture. The stream stays closed here, so the next
            // frame tries to open the file again.
            pcap_path.clear();
            return false;
        }
        uint8_t header[24];
        // Classic pcap global header: the magic number, whose byte order tells readers how to read
        // the other fields, version 2.4, two zero fields, the snapshot length and link type 1 for
        // Ethernet.
        put_u32(header + 0, 0xA1B2C3D4u);
        put_u16(header + 4, 2);
        put_u16(header + 6, 4);
        put_u32(header + 8, 0);
        put_u32(header + 12, 0);
        put_u32(header + 16, pcap_snapshot_length);
        put_u32(header + 20, 1);
        pcap_stream.write(reinterpret_cast<const char*>(header), sizeof header);
    }

    const auto* bytes = static_cast<const uint8_t*>(record);
    uint64_t t = 0;
    // A record too short for a field leaves that field at 0. memcpy is used because the fields
    // need not be aligned in the buffer.
    if (size >= eth_time_offset + sizeof t) std::memcpy(&t, bytes + eth_time_offset, sizeof t);
    uint16_t length = 0;
    if (size >= eth_data_offset) std::memcpy(&length, bytes + eth_length_offset, sizeof length);
    size_t n = std::min<size_t>(length, pcap_snapshot_length);
    // The stated length is not relied on beyond the bytes present: a length of 100 in a 94-byte
    // record gives 94 - 34 = 60.
    n = size > eth_data_offset ? std::min(n, size - eth_data_offset) : 0;

    const uint64_t T = export_frame_time_us(t, first, job.base_offset_us);
    uint8_t rec[16];
    put_u32(rec + 0, static_cast<uint32_t>(T / 1000000u));
    put_u32(rec + 4, static_cast<uint32_t>(T % 1000000u));
    // Captured and original length both hold the number of bytes that follow;
    // cut_to_last_pcap_record steps through the file by the first.
    put_u32(rec + 8, static_cast<uint32_t>(n));
    put_u32(rec + 12, static_cast<uint32_t>(n));
    pcap_stream.write(reinterpret_cast<const char*>(rec), sizeof rec);
    if (n)
        pcap_stream.write(reinterpret_cast<const char*>(bytes + eth_data_offset),
                          static_cast<std::streamsize>(n));
    return pcap_stream.good();
}

bool close_pcap(std::wstring& pcap_path, std::ofstream& pcap_stream) {
    bool ok = true;
    if (pcap_stream.is_open()) {
        pcap_stream.close();
        // Closing flushes the buffer, so a full disk may show only here. The state must be read
        // before clear() wipes it.
        ok = !pcap_stream.fail();
    }
    pcap_stream.clear();
    pcap_path.clear();
    return ok;
}

}  // namespace qm_logger
