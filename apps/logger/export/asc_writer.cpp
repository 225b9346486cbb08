/*
 * Turns device records into lines of an ASC text log and writes them to the job's output stream.
 * open_asc creates the file and its two header lines; after that each frame goes through an
 * append_asc_ builder into a string and then through write_asc_line, which cleans the text and
 * adds the line end. The builders format into space of a size computed beforehand, so that size
 * has to stay an upper bound whenever a line's layout changes. Times come from
 * export_frame_time_us, so the caller must pass the same first timestamp and base offset for a
 * whole file.
 */
#include "asc_writer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text_format.h"
#include "time_text.h"
#include "wide_path.h"
#include "frame_queue.h"

namespace qm_logger {
namespace fmt = text_format;

namespace {

// Flag bit 2 marks an extended identifier, which ASC shows by an x suffix: id 0x123 becomes 123,
// or 123x with the bit set.
char* id_field(char* p, uint32_t id, uint8_t flags) {
    p = fmt::hex(p, id);
    if (flags & 0x04) *p++ = 'x';
    return p;
}

char* direction(char* p, uint8_t flags) { return fmt::text(p, (flags & 0x01) ? "Tx" : "Rx", 2); }

// Each byte preceded by a space.
char* bytes_spaced(char* p, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        *p++ = ' ';
        p = fmt::hex2(p, data[i]);
    }
    return p;
}

// Bytes separated by single spaces, the first without one.
char* bytes_joined(char* p, const uint8_t* data, size_t n) {
    if (n == 0) return p;
    p = fmt::hex2(p, data[0]);
    for (size_t i = 1; i < n; ++i) {
        *p++ = ' ';
        p = fmt::hex2(p, data[i]);
    }
    return p;
}

}  // namespace

std::optional<std::ofstream> open_asc(const logger_export_job_t& job) {
    auto path = path_from_wide(job.output_path);
    if (!path || path->empty()) return std::nullopt;
    // Binary mode keeps Windows from turning the CR LF already in the text into CR CR LF.
    std::ofstream out(*path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return std::nullopt;
    std::string header = "date ";
    header += format_utc_micros(job.info.create_time_us);
    header += asc_line_end;
    header += "base hex timestamps absolute";
    header += asc_line_end;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Catches only what has failed so far. The header may still sit in the stream's buffer, so a
    // full disk can show up as late as a later write or the close.
    if (!out.good()) return std::nullopt;
    return out;
}

void append_asc_can_line(std::string& out, const can_frame_record& f, uint64_t first, uint64_t base) {
    // Upper bound for the longer CAN FD form, which also covers the classic one. 64 * 3 is a space
    // and two digits for each data byte, and 16 is the closing run of eight " 0" fields.
    constexpr size_t max = fmt::max_seconds6 + 7 + fmt::max_dec + 4 + 9 + 3 + 9 + fmt::max_dec + 64 * 3 + 16;
    fmt::append(out, max, [&](char* p) {
        p = fmt::seconds6(p, export_frame_time_us(f.timestamp, first, base));
        if (f.fd_flags & 0x01) {
            p = fmt::text(p, " CANFD ");
            // Records count channels from 0, the CAN lines from 1.
            p = fmt::dec(p, f.channel + 1u);
            *p++ = ' ';
            p = direction(p, f.flags);
            *p++ = ' ';
            p = id_field(p, f.id, f.flags);
            p = fmt::text(p, "   ");
            *p++ = (f.fd_flags & 0x02) ? '1' : '0';
            *p++ = ' ';
            *p++ = (f.fd_flags & 0x04) ? '1' : '0';
            *p++ = ' ';
            // Capped at 15 so the code stays a single hex digit and agrees with can_fd_dlc_length,
            // which gives 64 for larger codes. A DLC of 13 is followed by length 32 and 32 data
            // bytes.
            p = fmt::hex(p, std::min<uint8_t>(f.dlc, 15));
            const size_t n = can_fd_dlc_length(f.dlc);
            *p++ = ' ';
            p = fmt::dec(p, n);
            p = bytes_spaced(p, f.data, n);
            return fmt::text(p, " 0 0 0 0 0 0 0 0");
        }
        // A classic frame carries at most 8 bytes, so DLC codes 9 to 15 also print as 8.
        const size_t n = std::min<size_t>(f.dlc, 8);
        *p++ = ' ';
        p = fmt::dec(p, f.channel + 1u);
        *p++ = ' ';
        p = id_field(p, f.id, f.flags);
        *p++ = ' ';
        p = direction(p, f.flags);
        const bool remote = f.flags & 0x02;
        p = fmt::text(p, remote ? " r " : " d ", 3);
        p = fmt::dec(p, n);
        // A remote frame asks for data and has none: its length is printed, but no bytes follow.
        return remote ? p : bytes_spaced(p, f.data, n);
    });
}

void append_asc_lin_line(std::string& out, const lin_frame_record& f, uint64_t first, uint64_t base) {
    // The one-byte fields get 3 decimal or 2 hex digits here. Widening one of them means raising
    // this sum.
    constexpr size_t max = fmt::max_seconds6 + 5 + 3 + 1 + 2 + 5 + 3 + 6 + 8 * 3;
    fmt::append(out, max, [&](char* p) {
        p = fmt::seconds6(p, export_frame_time_us(f.timestamp, first, base));
        p = fmt::text(p, " LIN ");
        p = fmt::dec(p, f.channel);
        *p++ = ' ';
        p = fmt::hex(p, f.id);
        p = fmt::text(p, " DLC=");
        p = fmt::dec(p, f.dlc);
        p = fmt::text(p, " DATA=");
        // The cap keeps the read inside the 8 bytes that the size above allows for.
        return bytes_joined(p, f.data, std::min<size_t>(f.dlc, 8));
    });
}

void append_asc_gps_line(std::string& out, const gps_record& f, uint64_t first, uint64_t base) {
    // 160 covers the fixed labels, which take 84 characters. The five floats and seven integers
    // are counted one by one, so a new field needs its own term.
    constexpr size_t max = fmt::max_seconds6 + 160 + 5 * fmt::max_fixed6_float + 7 * fmt::max_dec;
    fmt::append(out, max, [&](char* p) {
        p = fmt::seconds6(p, export_frame_time_us(f.timestamp, first, base));
        p = fmt::text(p, " GPS DATE=");
        p = fmt::dec(p, f.utc_date);
        p = fmt::text(p, " UTC=");
        p = fmt::dec(p, f.utc_time);
        p = fmt::text(p, " CH=");
        // One byte holds two values: 0x21 prints as CH=2 VALID=1.
        p = fmt::dec(p, f.channel_validity >> 4);
        p = fmt::text(p, " VALID=");
        p = fmt::dec(p, f.channel_validity & 0x0F);
        p = fmt::text(p, " LAT_DM=");
        p = fmt::fixed6(p, f.latitude);
        p = fmt::text(p, " NS=");
        p = fmt::dec(p, f.ns);
        p = fmt::text(p, " LON_DM=");
        p = fmt::fixed6(p, f.longitude);
        p = fmt::text(p, " EW=");
        p = fmt::dec(p, f.ew);
        p = fmt::text(p, " SPEED_KMH=");
        const float kmh = f.speed_knots * 1.852f;  // single-precision product, as BLF gets it
        p = fmt::fixed6(p, kmh);
        p = fmt::text(p, " DIRECT=");
        p = fmt::fixed6(p, f.course);
        p = fmt::text(p, " ALTITUDE=");
        p = fmt::fixed6(p, f.altitude);
        p = fmt::text(p, " SAT=");
        return fmt::dec(p, f.satellites);
    });
}

void append_asc_eth_line(std::string& out, const void* record, size_t size, uint64_t first, uint64_t base) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint64_t t = 0;
    // Fields are copied out with memcpy because the record pointer may have no particular
    // alignment. A record too short for its timestamp keeps t = 0, and one too short for its
    // length prints no data.
    if (size >= 16) std::memcpy(&t, bytes + 8, sizeof t);
    uint16_t length = 0;
    if (size >= eth_data_offset) std::memcpy(&length, bytes + eth_length_offset, sizeof length);
    // Three limits apply: the stated length, the largest frame and the bytes really present. A
    // stated length of 100 with 60 bytes behind eth_data_offset gives n = 60, and LEN= prints that
    // 60.
    size_t n = std::min<size_t>(length, eth_frame_max_bytes);
    n = size > eth_data_offset ? std::min(n, size - eth_data_offset) : 0;
    fmt::append(out, fmt::max_seconds6 + 16 + fmt::max_dec + n * 3, [&](char* p) {
        p = fmt::seconds6(p, export_frame_time_us(t, first, base));
        p = fmt::text(p, " ETH LEN=");
        p = fmt::dec(p, n);
        p = fmt::text(p, " DATA=");
        return bytes_joined(p, bytes + eth_data_offset, n);
    });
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

// The three loops share i: each takes over where the wider one before it stopped, so a line of 45
// bytes goes as 32, 8 and 5. Without SSE2 the eight-byte loop starts at 0.
void sanitize_asc_line(std::string& line) {
    char* p = line.data();
    const size_t n = line.size();
    size_t i = 0;
    auto replace = [](char& c) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) c = '?';
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time: Ethernet lines are thousands of hex digits long.
    const __m128i below_space_max = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'),
                  del = _mm_set1_epi8(0x7F), mark = _mm_set1_epi8('?');
    for (; i + 16 <= n; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(p + i);
        const __m128i v = _mm_loadu_si128(at);
        // SSE2 has no unsigned less-than for bytes, so a byte counts as a control byte when
        // min(byte, 0x1F) is the byte itself. 0x0A stays 0x0A and matches; 0x41 becomes 0x1F and
        // does not.
        const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space_max), v);
        const __m128i bad =
            _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, tab), below_space), _mm_cmpeq_epi8(v, del));
        if (_mm_movemask_epi8(bad) == 0) continue;
        // Takes '?' where the mask is set and the original byte elsewhere.
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(bad, mark), _mm_andnot_si128(bad, v)));
    }
#endif
    // Eight bytes at a time: a word without a byte below 0x20 and without 0x7F needs nothing.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Subtracting 0x20 from each byte sets the top bit of those below it, and ~w drops bytes
        // that had it set already. A borrow can also flag the neighbour above, and tabs are
        // flagged too, so this only selects words for replace, which decides byte by byte.
        const uint64_t below_space = (w - ones * 0x20) & ~w & highs;
        const uint64_t x = w ^ (ones * 0x7F);
        // x is zero exactly where w holds 0x7F, which turns the search for DEL into a test for a
        // zero byte.
        const uint64_t del_bytes = (x - ones) & ~x & highs;
        if (!(below_space | del_bytes)) continue;
        for (size_t k = i; k < i + 8; ++k) replace(p[k]);
    }
    for (; i < n; ++i) replace(p[i]);
}

bool write_asc_line(std::ostream& stream, std::string& line) {
    sanitize_asc_line(line);
    // Added after the cleaning, which would turn CR and LF into '?'. It is cut off again below, so
    // the caller gets back the cleaned text alone.
    line += asc_line_end;
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(line.size() - asc_line_end.size());
    return stream.good();
}

}  // namespace qm_logger
