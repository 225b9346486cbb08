#pragma once
// Deterministic content of the emulated loggers' stored files. The emulator replays these
// frames; tests link the same code to know exactly which frames a file holds.
#include <cstddef>
#include <cstdint>

#include "qmdev_base.h"

namespace qm_emu {

// Relative weights of the frame kinds in generated files.
struct traffic_mix {
    uint32_t can = 50;
    uint32_t canfd = 20;
    uint32_t lin = 15;
    uint32_t gps = 5;
    uint32_t eth = 10;
    uint32_t total() const { return can + canfd + lin + gps + eth; }
};

// Everything that decides a file's frames.
struct file_spec {
    uint64_t seed = 1;
    uint32_t device = 0;
    uint32_t key = 0;          // stable per file: survives deletes of other files
    uint32_t frames = 0;
    traffic_mix mix;
    uint16_t can_channels = 4;
    uint16_t lin_channels = 2;
    uint64_t start_us = 0;     // creation time, microseconds since 1970 UTC
};

inline constexpr uint16_t gen_eth_max = 2000;

struct gen_eth {
    uint32_t channel;
    uint16_t flags;
    uint16_t length;
    uint64_t timestamp;
    uint64_t sequence;
    uint8_t data[gen_eth_max];
};

// One generated frame; `kind` uses the wire tags (1 CAN, 2 LIN, 3 qmmsg/GPS, 4 Ethernet).
struct gen_frame {
    uint8_t kind;
    can_frame_record can;
    lin_frame_record lin;
    gps_record gps;
    gen_eth eth;
};

class frame_generator {
public:
    explicit frame_generator(const file_spec& spec);
    // False once the file's frames are all produced.
    bool next(gen_frame& f);
    // Produces the next frame straight into wire form; returns its size, 0 at the end.
    // `out` needs room for the largest record.
    size_t encode_next(uint8_t* out);
    uint32_t produced() const { return produced_; }
    uint64_t last_timestamp() const { return ts_; }

private:
    uint64_t rnd();
    void fill(uint8_t* p, size_t n);
    uint8_t pick_kind();
    void make_can(can_frame_record& r, bool fd);
    void make_lin(lin_frame_record& r);
    void make_gps(gps_record& r);
    void make_eth(gen_eth& e);

    file_spec spec_;
    uint64_t s_[4];
    uint32_t produced_ = 0;
    uint64_t ts_ = 0;
    uint64_t eth_seq_ = 0;
    uint32_t gps_n_ = 0;
    gen_frame scratch_;
};

uint64_t mix64(uint64_t x);

// Start time of a file generated at emulator start-up.
uint64_t initial_file_start_us(uint32_t device, uint32_t partition, uint32_t file);
// Key of a file generated at emulator start-up.
inline uint32_t initial_file_key(uint32_t partition, uint32_t file) { return (partition << 16) | file; }

// Size the file info reports, in KB.
uint32_t file_size_kb(uint32_t frames);
// Duration estimate used for the modification time: the timestamp of the last frame.
uint64_t file_end_us(const file_spec& spec);

// Packed date (year << 16 | month << 8 | day) and time (hour << 16 | minute << 8 | second), UTC.
void packed_utc(uint64_t micros, uint32_t* date, uint32_t* time);

// A live GPS fix: the n-th of a stream, stamped with `ts` (device clock, microseconds).
gps_record live_gps_fix(uint64_t seed, uint64_t n, uint64_t ts, uint64_t utc_us);

}  // namespace qm_emu
