#include "asc_writer.h"

#include <algorithm>
#include <cstring>

#include "text_format.h"
#include "time_text.h"
#include "wide_path.h"

namespace qm_gui_logger_detail {
namespace fmt = text_format;

namespace {

constexpr size_t eth_length_offset = 32;
constexpr size_t eth_data_offset = 34;
constexpr size_t eth_max_bytes = 1612;

void append_id(std::string& out, uint32_t id, uint8_t flags) {
    fmt::hex(out, id);
    if (flags & 0x04) out += 'x';
}

const char* direction(uint8_t flags) { return (flags & 0x01) ? "Tx" : "Rx"; }

void append_bytes_spaced(std::string& out, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out += ' ';
        fmt::hex2(out, data[i]);
    }
}

// Bytes separated by single spaces, the first without one.
void append_bytes_joined(std::string& out, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        fmt::hex2(out, data[i]);
    }
}

}  // namespace

std::optional<std::ofstream> open_asc(const logger_export_job_t& job) {
    auto path = path_from_wide(job.output_path);
    if (!path || path->empty()) return std::nullopt;
    std::ofstream out(*path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return std::nullopt;
    std::string header = "date ";
    header += format_utc_micros(job.info.create_time_us);
    header += asc_line_end;
    header += "base hex timestamps absolute";
    header += asc_line_end;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    if (!out.good()) return std::nullopt;
    return out;
}

void append_asc_can_line(std::string& out, const can_frame_record& f, uint64_t first, uint64_t base) {
    fmt::seconds6(out, export_frame_time_us(f.timestamp, first, base));
    if (f.fd_flags & 0x01) {
        out += " CANFD ";
        fmt::dec(out, f.channel + 1u);
        out += ' ';
        out += direction(f.flags);
        out += ' ';
        append_id(out, f.id, f.flags);
        out += "   ";
        out += (f.fd_flags & 0x02) ? '1' : '0';
        out += ' ';
        out += (f.fd_flags & 0x04) ? '1' : '0';
        out += ' ';
        fmt::hex(out, std::min<uint8_t>(f.dlc, 15));
        const size_t n = can_fd_dlc_length(f.dlc);
        out += ' ';
        fmt::dec(out, n);
        append_bytes_spaced(out, f.data, n);
        out += " 0 0 0 0 0 0 0 0";
        return;
    }
    const size_t n = std::min<size_t>(f.dlc, 8);
    out += ' ';
    fmt::dec(out, f.channel + 1u);
    out += ' ';
    append_id(out, f.id, f.flags);
    out += ' ';
    out += direction(f.flags);
    const bool remote = f.flags & 0x02;
    out += remote ? " r " : " d ";
    fmt::dec(out, n);
    if (!remote) append_bytes_spaced(out, f.data, n);
}

void append_asc_lin_line(std::string& out, const lin_frame_record& f, uint64_t first, uint64_t base) {
    fmt::seconds6(out, export_frame_time_us(f.timestamp, first, base));
    out += " LIN ";
    fmt::dec(out, f.channel);
    out += ' ';
    fmt::hex(out, f.id);
    out += " DLC=";
    fmt::dec(out, f.dlc);
    out += " DATA=";
    append_bytes_joined(out, f.data, std::min<size_t>(f.dlc, 8));
}

void append_asc_gps_line(std::string& out, const gps_record& f, uint64_t first, uint64_t base) {
    fmt::seconds6(out, export_frame_time_us(f.timestamp, first, base));
    out += " GPS DATE=";
    fmt::dec(out, f.utc_date);
    out += " UTC=";
    fmt::dec(out, f.utc_time);
    out += " CH=";
    fmt::dec(out, f.channel_validity >> 4);
    out += " VALID=";
    fmt::dec(out, f.channel_validity & 0x0F);
    out += " LAT_DM=";
    fmt::fixed6(out, f.latitude);
    out += " NS=";
    fmt::dec(out, f.ns);
    out += " LON_DM=";
    fmt::fixed6(out, f.longitude);
    out += " EW=";
    fmt::dec(out, f.ew);
    out += " SPEED_KMH=";
    const float kmh = f.speed_knots * 1.852f;  // single-precision product, as BLF gets it
    fmt::fixed6(out, kmh);
    out += " DIRECT=";
    fmt::fixed6(out, f.course);
    out += " ALTITUDE=";
    fmt::fixed6(out, f.altitude);
    out += " SAT=";
    fmt::dec(out, f.satellites);
}

void append_asc_eth_line(std::string& out, const void* record, size_t size, uint64_t first, uint64_t base) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint64_t t = 0;
    if (size >= 16) std::memcpy(&t, bytes + 8, sizeof t);
    uint16_t length = 0;
    if (size >= eth_data_offset) std::memcpy(&length, bytes + eth_length_offset, sizeof length);
    size_t n = std::min<size_t>(length, eth_max_bytes);
    n = size > eth_data_offset ? std::min(n, size - eth_data_offset) : 0;
    fmt::seconds6(out, export_frame_time_us(t, first, base));
    out += " ETH LEN=";
    fmt::dec(out, n);
    out += " DATA=";
    append_bytes_joined(out, bytes + eth_data_offset, n);
}

std::string asc_can_line(const can_frame_record& frame, uint64_t first, uint64_t base) {
    std::string s;
    s.reserve(64);
    append_asc_can_line(s, frame, first, base);
    return s;
}

std::string asc_lin_line(const lin_frame_record& frame, uint64_t first, uint64_t base) {
    std::string s;
    append_asc_lin_line(s, frame, first, base);
    return s;
}

std::string asc_gps_line(const gps_record& frame, uint64_t first, uint64_t base) {
    std::string s;
    append_asc_gps_line(s, frame, first, base);
    return s;
}

std::string asc_eth_line(const void* record, size_t size, uint64_t first, uint64_t base) {
    std::string s;
    append_asc_eth_line(s, record, size, first, base);
    return s;
}

void sanitize_asc_line(std::string& line) {
    for (char& c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) c = '?';
    }
}

bool write_asc_line(std::ostream& stream, std::string& line) {
    sanitize_asc_line(line);
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    stream.write(asc_line_end.data(), static_cast<std::streamsize>(asc_line_end.size()));
    return stream.good();
}

}  // namespace qm_gui_logger_detail
