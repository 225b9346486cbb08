// Writes the same frames (a vehicle-like mix) with our ASC writer and our BLF output
// (libFramelog, Ethernet to the capture file), and compares our writers with python-can's ASC
// and BLF writers on the same work: the CAN and CAN FD frames alone, in rounds that alternate
// which side runs first, printed as the median of the rounds with their spread.
// Also compresses the very object bytes of our BLF file with zlib alone and with libdeflate
// alone at the same level (both zlib format), container by container, in rounds alternating
// with libFramelog itself, and compares the processor time per frame: libFramelog's whole
// writer (the caller's thread and its compressor threads) against the compressors alone.
//
// usage: writers_bench [frames] [python_frames] [rounds]   (defaults 5000000, the same count, 3)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "export/asc_writer.h"
#include "export/blf_output.h"
#include "export/frame_queue.h"
#include "export/pcap_writer.h"
#include "qm_os/resources.h"
#include "spread.h"

using namespace qm_logger;
using clock_type = std::chrono::steady_clock;

namespace {

// Where one record lies in the arena. Kind 1 is CAN or CAN FD, 2 LIN, 3 GPS and 4 Ethernet; the
// writers, the counts and the dump all go by these numbers. An offset stays valid when the arena
// grows and moves, which a pointer would not.
struct frame_ref {
    uint8_t kind;
    uint16_t size;
    size_t offset;
};

// The records lie back to back in the arena, and frames lists them in time order. count is indexed
// by kind, so its entry 0 stays unused.
struct frame_set {
    std::vector<uint8_t> arena;
    std::vector<frame_ref> frames;
    size_t count[5] = {};
    // Ethernet (kind 4) is left out because it goes to the capture file. The per-frame figures
    // divide by this number, not by the size of the whole mix.
    size_t blf_frames() const { return count[1] + count[2] + count[3]; }
};

// A vehicle-like mix: periodic CAN identifiers with slowly moving signals, some CAN FD, LIN
// schedules, a GPS fix now and then, a little Ethernet.
frame_set make_frames(size_t n) {
    frame_set s;
    // Only an estimate to save reallocations; the arena still grows when the records need more.
    s.arena.reserve(n * 84);
    s.frames.reserve(n);
    // A fixed seed and plain remainders of the raw draws give the same frames on every run for the
    // same n. Adding, removing or reordering a draw changes all frames after it, so results no
    // longer compare with earlier ones.
    std::mt19937 rng(2024);
    struct can_id {
        uint32_t id;
        uint8_t channel, dlc, flags, fd;
        uint8_t state[64];
    };
    std::vector<can_id> ids;
    for (int i = 0; i < 160; ++i) {
        can_id c{};
        const bool fd = i % 9 == 0;
        const bool ext = i % 5 == 0;
        // Extended identifiers fall in 0x18F00000 to 0x18FFFFFF, the others in 0x100 to 0x6FF,
        // which fits 11 bits. Two entries may draw the same identifier.
        c.id = ext ? (0x18F00000u | (rng() & 0xFFFFF)) : (0x100u + rng() % 0x600);
        c.channel = static_cast<uint8_t>(i % 6);
        // Zero means classic CAN, and the length choice below tests just that. Bit 1 follows odd
        // i: entry 9 gets 3, entry 18 gets 1.
        c.fd = fd ? static_cast<uint8_t>(1 | ((i % 2) << 1)) : 0;
        // Codes 9 to 15 are the ones CAN FD adds, standing for 12 to 64 bytes, so the longest
        // payload just fills state.
        c.dlc = fd ? static_cast<uint8_t>(9 + rng() % 7) : 8;
        // Bit 2 has to agree with the extended identifier chosen above; bit 0 is set on every 17th
        // entry. Entry 5 gets 4, entry 17 gets 1 and entry 85 gets both, 5.
        c.flags = static_cast<uint8_t>((ext ? 4 : 0) | (i % 17 == 0 ? 1 : 0));
        for (auto& b : c.state) b = static_cast<uint8_t>(rng());
        ids.push_back(c);
    }
    uint64_t t = 1'000'000'000ull;
    // Appends a raw copy of one record. The old arena size is taken first as the record's offset,
    // and data() is asked for only after the resize, which may move the buffer. kind must stay
    // below 5 and size must fit 16 bits.
    auto put = [&](uint8_t kind, const void* rec, size_t size) {
        const size_t at = s.arena.size();
        s.arena.resize(at + size);
        std::memcpy(s.arena.data() + at, rec, size);
        s.frames.push_back({kind, static_cast<uint16_t>(size), at});
        ++s.count[kind];
    };
    for (size_t i = 0; i < n; ++i) {
        // Each step is 20 to 219, so timestamps strictly rise and the first frame holds the
        // smallest one, which the writers get as their start.
        t += 20 + rng() % 200;
        // One draw from 0 to 999 picks the kind: 94% CAN, 4% LIN, 1% GPS and 1% Ethernet on
        // average.
        const uint32_t pick = rng() % 1000;
        if (pick < 940) {
            // A reference, not a copy: the payload changes below must carry over to the next frame
            // of this identifier, or the signals would not move slowly and the data would compress
            // differently.
            can_id& c = ids[rng() % ids.size()];
            can_frame_record f{};
            f.timestamp = t;
            f.id = c.id;
            f.channel = c.channel;
            f.dlc = c.dlc;
            f.flags = c.flags;
            f.fd_flags = c.fd;
            // At least 8 in both cases, so the last byte, rewritten below, never falls on the
            // counter in byte 0 or the signals in bytes 1 to 3.
            const size_t len = c.fd ? can_fd_dlc_length(c.dlc) : 8;
            c.state[0]++;  // counter
            // In about one frame of four, one of bytes 1 to 3 moves by -1, 0 or +1. The draw is
            // unsigned, so 0 - 1 wraps, the cast keeps 255, and adding 255 to a byte lowers it by
            // one modulo 256.
            if (rng() % 4 == 0) c.state[1 + rng() % 3] += static_cast<uint8_t>(rng() % 3 - 1);
            c.state[len - 1] = static_cast<uint8_t>(rng());  // checksum-like
            std::memcpy(f.data, c.state, len);
            put(1, &f, sizeof f);
        } else if (pick < 980) {
            lin_frame_record f{};
            f.timestamp = t;
            f.channel = static_cast<uint8_t>(rng() % 2);
            f.id = static_cast<uint8_t>(rng() % 16);
            // The length depends on the identifier alone, from 2 to 8 bytes: identifier 7 always
            // has 2, identifier 13 always has 8.
            f.dlc = static_cast<uint8_t>(2 + f.id % 7);
            f.mode = 1;
            // The shift makes the data change only once per 4096 generated frames; until then an
            // identifier repeats its bytes. With id 3, k 1 and i 8192 the byte is 39 + 1 + 2 = 42.
            for (int k = 0; k < f.dlc; ++k) f.data[k] = static_cast<uint8_t>(f.id * 13 + k + (i >> 12));
            f.byte19 = static_cast<uint8_t>(rng());
            put(2, &f, sizeof f);
        } else if (pick < 990) {
            gps_record g{};
            g.timestamp = t;
            g.utc_time = 120000 + static_cast<uint32_t>(i % 5000);
            g.utc_date = 50124;
            g.latitude = 3110.0f + static_cast<float>(i % 10000) / 10000.0f;
            g.longitude = 12128.0f + static_cast<float>(i % 7000) / 10000.0f;
            g.speed_knots = 30.0f + static_cast<float>(rng() % 100) / 10.0f;
            g.course = 90.0f;
            g.altitude = 12.5f;
            g.ns = 'N';
            g.ew = 'E';
            g.satellites = 9;
            g.channel_validity = 0x01;
            put(3, &g, sizeof g);
        } else {
            // Built by hand as raw bytes: timestamp at 8, frame length at 32, frame data from 34.
            // The whole fixed-size record is stored however short the frame is, and it must have
            // room for 34 + 1514 bytes.
            uint8_t rec[eth_record_size] = {};
            std::memcpy(rec + 8, &t, 8);
            const uint16_t len = (rng() % 10 == 0) ? 1514 : static_cast<uint16_t>(60 + rng() % 200);
            std::memcpy(rec + 32, &len, 2);
            // The first 42 bytes are the same in every frame; the rest is random and hardly
            // compresses.
            for (int k = 0; k < len; ++k) rec[34 + k] = static_cast<uint8_t>(k < 42 ? k * 3 : rng());
            put(4, rec, sizeof rec);
        }
    }
    return s;
}

// CPU seconds of the whole process so far (all threads).
double cpu_seconds() { return qm_os::process_cpu_seconds(); }

// Wall time on the steady clock, so setting the system time during a run does not distort it.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A view into the arena, not a copy. The caller must have checked the kind, and the reference
// holds only while the arena is not resized.
template <typename R>
const R& rec(const frame_set& s, const frame_ref& f) {
    return *reinterpret_cast<const R*>(s.arena.data() + f.offset);
}

// Returns the seconds from opening the file until it is closed. An error ends the whole program,
// so a returned time always stands for a complete file.
double run_asc(const frame_set& s, const std::filesystem::path& path, uint64_t first) {
    logger_export_job_t job;
    job.output_path = path.wstring();
    job.format = export_format_asc;
    job.info.create_time_us = 1704442029'123456ull;
    job.base_offset_us = 123456;
    const auto start = clock_type::now();
    auto stream = open_asc(job);
    if (!stream) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    // One buffer serves all lines: clear() keeps the capacity, so formatting does not allocate for
    // each frame.
    std::string line;
    line.reserve(8192);
    const uint64_t base = job.base_offset_us;
    for (const frame_ref& f : s.frames) {
        line.clear();
        switch (f.kind) {
        case 1: append_asc_can_line(line, rec<can_frame_record>(s, f), first, base); break;
        case 2: append_asc_lin_line(line, rec<lin_frame_record>(s, f), first, base); break;
        case 3: append_asc_gps_line(line, rec<gps_record>(s, f), first, base); break;
        default: append_asc_eth_line(line, s.arena.data() + f.offset, f.size, first, base); break;
        }
        if (!write_asc_line(*stream, line)) {
            std::fprintf(stderr, "ASC write failed\n");
            std::exit(1);
        }
    }
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now. That is why fail() is checked after it, and why the close counts in the time.
    stream->close();
    if (stream->fail()) {
        std::fprintf(stderr, "ASC close failed\n");
        std::exit(1);
    }
    return seconds_since(start);
}

// with_ethernet: the export's BLF path (Ethernet frames to the capture file); without, only
// the frames that go to libFramelog.
double run_blf(const frame_set& s, const std::filesystem::path& path, uint64_t first, bool with_ethernet) {
    logger_export_job_t job;
    job.output_path = path.wstring();
    job.format = export_format_blf;
    job.info.create_time_us = 1704442029'123456ull;
    job.base_offset_us = 456;
    // Without Ethernet the path stays empty and the stream unopened; close_pcap is called all the
    // same and has to report success for that.
    std::wstring pcap_path;
    std::ofstream pcap;
    const uint64_t base = job.base_offset_us;
    const auto start = clock_type::now();
    const uint64_t h = open_blf(job);
    if (!h) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    // A skipped Ethernet frame leaves this as it was, which is true, since the loop goes on only
    // after a success.
    bool ok = true;
    for (const frame_ref& f : s.frames) {
        switch (f.kind) {
        case 1: ok = write_blf_can(h, rec<can_frame_record>(s, f), first, base); break;
        case 2: ok = write_blf_lin(h, rec<lin_frame_record>(s, f), first, base); break;
        case 3: ok = write_blf_gps(h, rec<gps_record>(s, f), first, base); break;
        default:
            if (with_ethernet)
                ok = write_pcap_frame(pcap_path, pcap, job, s.arena.data() + f.offset, f.size, first);
            break;
        }
        if (!ok) {
            std::fprintf(stderr, "BLF write failed\n");
            std::exit(1);
        }
    }
    // Ending the file is part of the measured time, so work the writer has put off until then is
    // counted too.
    if (!end_blf(h) || !close_pcap(pcap_path, pcap)) {
        std::fprintf(stderr, "BLF end failed\n");
        std::exit(1);
    }
    return seconds_since(start);
}

// The uncompressed container payloads of a BLF file (header 144 bytes, containers of type 10).
std::vector<std::vector<uint8_t>> container_payloads(const std::filesystem::path& path, int* level) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    *level = b.size() > 13 ? b[13] : -1;
    size_t at = 144;
    // Goes on only while a full 32-byte object header is left. Byte 8 holds the object's size
    // including that header, byte 24 the size of its data once uncompressed.
    while (at + 32 <= b.size()) {
        uint32_t size, raw;
        std::memcpy(&size, b.data() + at + 8, 4);
        std::memcpy(&raw, b.data() + at + 24, 4);
        std::vector<uint8_t> p(raw);
        uLongf got = raw;
        // The walk stops at the first container that does not unpack and returns those before it.
        if (uncompress(p.data(), &got, b.data() + at + 32, size - 32) != Z_OK) break;
        out.push_back(std::move(p));
        // Padding is size % 4 bytes, not a fill to the next multiple of four: an object of 103
        // bytes is followed by 3, so the next one starts 106 further on.
        at += size + size % 4;
    }
    return out;
}

// One compressor over every container: its processor time and the size of a BLF file made of
// its output.
struct compressed {
    double cpu_s = 0;
    // Calculated from the compressed sizes, starting with the 144 bytes of the file header;
    // nothing is written to disk.
    uint64_t file_bytes = 0;
};

// A container object around `packed` bytes, padded as BLF readers expect.
uint64_t container_bytes(size_t packed) { return 32 + packed + (32 + packed) % 4; }

// The stream is set up once, outside the timed part, and only reset between containers. Each
// container thus becomes a zlib stream of its own, as in the file, without paying for the
// allocations again.
compressed run_zlib_alone(const std::vector<std::vector<uint8_t>>& payloads, int level) {
    z_stream zs{};
    deflateInit(&zs, level);
    std::vector<uint8_t> out(compressBound(256 * 1024));
    compressed r;
    r.file_bytes = 144;
    const double start = cpu_seconds();
    for (const auto& p : payloads) {
        // With room for compressBound bytes, a single deflate call with Z_FINISH completes the
        // stream, so no loop is needed. Containers up to 256 KiB never resize the buffer.
        if (out.size() < compressBound(p.size())) out.resize(compressBound(p.size()));
        deflateReset(&zs);
        zs.next_in = const_cast<Bytef*>(p.data());
        zs.avail_in = static_cast<uInt>(p.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        // The space used is what avail_out has lost. 70 compressed bytes make 32 + 70 = 102, plus
        // 102 % 4 = 2 of padding, 104 in all.
        r.file_bytes += container_bytes(out.size() - zs.avail_out);
    }
    r.cpu_s = cpu_seconds() - start;
    deflateEnd(&zs);
    return r;
}

compressed run_libdeflate_alone(const std::vector<std::vector<uint8_t>>& payloads, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, 256 * 1024));
    compressed r;
    r.file_bytes = 144;
    const double start = cpu_seconds();
    for (const auto& p : payloads) {
        const size_t bound = libdeflate_zlib_compress_bound(c, p.size());
        if (out.size() < bound) out.resize(bound);
        // libdeflate returns 0 when the output does not fit; sizing the buffer to the bound first
        // rules that out.
        r.file_bytes +=
            container_bytes(libdeflate_zlib_compress(c, p.data(), p.size(), out.data(), out.size()));
    }
    r.cpu_s = cpu_seconds() - start;
    libdeflate_free_compressor(c);
    return r;
}

// Processor time of the calling thread alone; time it spends blocked adds nothing.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// libFramelog's whole writer on the frames it takes (the export's calls, Ethernet left out).
struct framelog_run {
    double cpu_s = 0;     // all threads
    double caller_s = 0;  // the calling thread: encoding, file writes, waits
    double wall_s = 0;
    uint64_t file_bytes = 0;
};

// Measures run_blf from outside with both processor clocks. The thread's clock is read inside the
// span of the process clock, so caller_s is a part of cpu_s and not an addition to it.
framelog_run run_framelog(const frame_set& s, const std::filesystem::path& path, uint64_t first) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    framelog_run r;
    const double cpu = cpu_seconds(), caller = thread_cpu_seconds();
    r.wall_s = run_blf(s, path, first, false);
    r.caller_s = thread_cpu_seconds() - caller;
    r.cpu_s = cpu_seconds() - cpu;
    r.file_bytes = std::filesystem::file_size(path);
    return r;
}

// The frames as python-can's side reads them: kind u8, size u16, then the record bytes.
void dump_frames(const frame_set& s, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    for (const frame_ref& f : s.frames) {
        out.put(static_cast<char>(f.kind));
        // The two bytes go out in the machine's own byte order, and no count or header comes
        // first, so the reader has to go on to the end of the file.
        out.write(reinterpret_cast<const char*>(&f.size), 2);
        out.write(reinterpret_cast<const char*>(s.arena.data() + f.offset), f.size);
    }
}

// The CAN and CAN FD frames among the first `n`: the work both sides can do alike.
frame_set can_frames_of(const frame_set& s, size_t n) {
    // n limits the frames looked at, not those kept: 1000 frames of the mix give about 940. The
    // records are packed into a new arena, so their offsets are made anew while their timestamps
    // stay.
    frame_set c;
    for (size_t i = 0; i < n && i < s.frames.size(); ++i) {
        const frame_ref& f = s.frames[i];
        if (f.kind != 1) continue;
        const size_t at = c.arena.size();
        c.arena.insert(c.arena.end(), s.arena.begin() + static_cast<std::ptrdiff_t>(f.offset),
                       s.arena.begin() + static_cast<std::ptrdiff_t>(f.offset + f.size));
        c.frames.push_back({f.kind, f.size, at});
        ++c.count[1];
    }
    return c;
}

void print_rate(const char* label, const spread& s) {
    std::printf("  %-24s %12.0f frames/s  (median; %.0f .. %.0f)\n", label, s.median, s.low, s.high);
}

// One python-can run: {ASC, BLF default level, BLF at `level`} frames per second, or empty.
std::vector<double> run_python(const std::filesystem::path& dir, int level, size_t* count) {
    const std::string out_file = (dir / "python.txt").string();
    // WRITERS_BENCH_SOURCE_DIR must be a string literal, as it is joined with its neighbours at
    // compile time. The quotes keep paths with spaces in one piece for the shell.
    const std::string cmd = "/usr/bin/python3 '" WRITERS_BENCH_SOURCE_DIR "/python_can_writers.py' '" +
                            (dir / "frames.bin").string() + "' '" + dir.string() + "' " +
                            std::to_string(level) + " > '" + out_file + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    double asc = 0, blf = 0, blf_level = 0;
    FILE* f = std::fopen(out_file.c_str(), "r");
    // The script must print the frame count and then three rates; anything less counts as a failed
    // run.
    const bool ok = f && std::fscanf(f, "%zu %lf %lf %lf", count, &asc, &blf, &blf_level) == 4;
    if (f) std::fclose(f);
    if (!ok) return {};
    return {asc, blf, blf_level};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5'000'000;
    const size_t py_n = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : n;
    // mkdtemp replaces the six X in place, so it needs a writable string, and dir can be made from
    // it only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "writers_bench.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = tmpl;

    std::printf("generating %zu frames...\n", n);
    const frame_set s = make_frames(n);
    // Reads the first record as a CAN frame whatever its kind, which needs the timestamp at the
    // same offset in each record type that can come first.
    const uint64_t first = n ? rec<can_frame_record>(s, s.frames[0]).timestamp : 0;
    std::printf("mix: %zu CAN/CAN FD, %zu LIN, %zu GPS, %zu Ethernet\n", s.count[1], s.count[2], s.count[3],
                s.count[4]);

    const double asc_s = run_asc(s, dir / "ours.asc", first);
    const double blf_s = run_blf(s, dir / "ours.blf", first, true);
    // Text or zero would give 0 rounds and leave the medians without values, hence at least one.
    const int rounds = std::max(argc > 3 ? std::atoi(argv[3]) : 3, 1);
    // This run supplies the containers for the compressors and the wall time printed below; its
    // processor time does not enter the medians.
    const framelog_run first_run = run_framelog(s, dir / "ours_only.blf", first);
    int level = -1;
    // The payloads are kept in memory because the rounds below write this file again, and so that
    // reading it stays out of the compressors' times.
    const auto payloads = container_payloads(dir / "ours_only.blf", &level);
    size_t raw_total = 0;
    for (const auto& p : payloads) raw_total += p.size();

    const double asc_rate = n / asc_s;
    const double blf_rate = n / blf_s;
    std::printf("\nours, %zu frames:\n", n);
    std::printf("  ASC writer               %12.0f frames/s  (%.2f s, %.1f MB)\n", asc_rate, asc_s,
                std::filesystem::file_size(dir / "ours.asc") / 1e6);
    std::printf("  BLF export (+PCAP)       %12.0f frames/s  (%.2f s, %.1f MB BLF + %.1f MB PCAP)\n",
                blf_rate, blf_s, std::filesystem::file_size(dir / "ours.blf") / 1e6,
                std::filesystem::exists(dir / "ours.eth.pcap")
                    ? std::filesystem::file_size(dir / "ours.eth.pcap") / 1e6
                    : 0.0);
    std::printf(
        "  libFramelog alone        %12.0f frames/s  (%zu frames, %.2f s, compression on up to 8 threads)\n",
        s.blf_frames() / first_run.wall_s, s.blf_frames(), first_run.wall_s);

    // libFramelog, zlib alone and libdeflate alone, the order turning each round.
    std::vector<double> ours, caller, zlib, deflate, ours_ratio, deflate_ratio;
    uint64_t ours_bytes = first_run.file_bytes, zlib_bytes = 0, deflate_bytes = 0;
    // Turns processor seconds into nanoseconds per frame: with 4,950,000 frames the factor is
    // about 202, so 2 seconds become 404 ns.
    const double per_frame = s.blf_frames() ? 1e9 / static_cast<double>(s.blf_frames()) : 0.0;
    for (int r = 0; r < rounds; ++r) {
        framelog_run f;
        compressed z, d;
        for (int k = 0; k < 3; ++k) {
            // Round 0 runs cases 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. Each
            // round runs all three once, so f, z and d are filled before they are used, and three
            // rounds give each one every place.
            switch ((r + k) % 3) {
            case 0: f = run_framelog(s, dir / "ours_only.blf", first); break;
            case 1: z = run_zlib_alone(payloads, level); break;
            default: d = run_libdeflate_alone(payloads, level); break;
            }
        }
        ours.push_back(f.cpu_s * per_frame);
        caller.push_back(f.caller_s * per_frame);
        zlib.push_back(z.cpu_s * per_frame);
        deflate.push_back(d.cpu_s * per_frame);
        // The ratio is taken within a round, where both sides met similar machine conditions. Its
        // median can therefore differ from the ratio of the two medians printed above it.
        ours_ratio.push_back(f.cpu_s / z.cpu_s);
        deflate_ratio.push_back(d.cpu_s / z.cpu_s);
        ours_bytes = f.file_bytes;
        zlib_bytes = z.file_bytes;
        deflate_bytes = d.file_bytes;
    }
    auto print_cpu = [](const char* label, const spread& v) {
        std::printf("  %-28s %8.0f ns/frame  (median; %.0f .. %.0f)\n", label, v.median, v.low, v.high);
    };
    auto print_ratio = [](const char* label, const spread& v) {
        std::printf("  %-28s %8.3f x         (median; %.3f .. %.3f)\n", label, v.median, v.low, v.high);
    };
    std::printf("\nprocessor time per frame, level %d, the same %zu containers (%.1f MB), %d rounds:\n",
                level, payloads.size(), raw_total / 1e6, rounds);
    const spread o = spread_of(ours), c = spread_of(caller);
    print_cpu("libFramelog, whole writer", o);
    print_cpu("  of it the caller's thread", c);
    print_cpu("zlib alone", spread_of(zlib));
    print_cpu("libdeflate alone", spread_of(deflate));
    print_ratio("libFramelog / zlib alone", spread_of(ours_ratio));
    print_ratio("libdeflate / zlib alone", spread_of(deflate_ratio));
    std::printf(
        "  file size: libFramelog %.2f MB, with zlib's containers %.2f MB (%.4fx), with libdeflate alone's "
        "%.2f MB\n",
        ours_bytes / 1e6, zlib_bytes / 1e6,
        zlib_bytes ? static_cast<double>(ours_bytes) / static_cast<double>(zlib_bytes) : 0.0,
        deflate_bytes / 1e6);

    // python-can, on the CAN and CAN FD frames alone, rounds alternating the side that starts
    if (py_n == 0) {
        std::printf("\npython-can run skipped (python_frames 0)\n");
    } else if (std::system("/usr/bin/python3 -c 'import can' >/dev/null 2>&1") != 0) {
        // Also reached when /usr/bin/python3 itself cannot be started, since the shell then
        // returns a nonzero status too.
        std::printf("\npython-can not installed: no comparison\n");
    } else {
        const frame_set can = can_frames_of(s, py_n);
        const size_t can_n = can.frames.size();
        // The subset may start later than the whole mix, so it needs a start time of its own.
        const uint64_t can_first = can_n ? rec<can_frame_record>(can, can.frames[0]).timestamp : 0;
        dump_frames(can, dir / "frames.bin");
        std::printf("\nCAN and CAN FD alone, %zu frames, %d rounds alternating the side that starts:\n",
                    can_n, rounds);
        // Shows the heading before the long rounds, and before child processes can write to the
        // same terminal.
        std::fflush(stdout);
        std::vector<double> our_asc, our_blf, py_asc, py_blf, py_blf_level;
        bool failed = false;
        for (int r = 0; r < rounds && !failed; ++r) {
            // Inside this loop the name hides the vector of processor times above. It stores
            // frames per second, so higher is better.
            auto ours = [&] {
                our_asc.push_back(can_n / run_asc(can, dir / "can.asc", can_first));
                our_blf.push_back(can_n / run_blf(can, dir / "can.blf", can_first, false));
            };
            auto theirs = [&] {
                size_t count = 0;
                const std::vector<double> p = run_python(dir, level, &count);
                // The rates compare only if the script handled exactly as many frames as our
                // writers did.
                if (p.size() != 3 || count != can_n) {
                    failed = true;
                    // Leaves just the lambda: in an odd round our side still runs once more before
                    // the loop sees the flag and ends.
                    return;
                }
                py_asc.push_back(p[0]);
                py_blf.push_back(p[1]);
                py_blf_level.push_back(p[2]);
            };
            if (r % 2 == 0) {
                ours();
                theirs();
            } else {
                theirs();
                ours();
            }
        }
        if (failed) {
            // One failed round discards the whole comparison, including the rounds that went well.
            std::printf("python-can run failed\n");
        } else {
            const spread oa = spread_of(our_asc), ob = spread_of(our_blf);
            const spread pa = spread_of(py_asc), pb = spread_of(py_blf), pl = spread_of(py_blf_level);
            print_rate("ours, ASC", oa);
            print_rate("ours, BLF", ob);
            print_rate("ASCWriter", pa);
            print_rate("BLFWriter, default level", pb);
            char label[64];
            std::snprintf(label, sizeof label, "BLFWriter, level %d", level);
            print_rate(label, pl);
            // Unlike the processor time ratios, these divide one median by the other. They are
            // rates, so above 1 means ours is faster: 3,000,000 against 150,000 frames/s prints
            // 20.0 x.
            std::printf("\nratios ours / python-can (medians):\n");
            std::printf("  ASC                      %12.1f x\n", oa.median / pa.median);
            std::printf("  BLF, both at level %d     %12.1f x\n", level, ob.median / pl.median);
            std::printf("  BLF, python-can default  %12.1f x\n", ob.median / pb.median);
        }
    }
    // With an error code the removal does not throw, so a leftover directory does not turn a
    // finished benchmark into a failure.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
