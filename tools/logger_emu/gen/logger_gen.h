#pragma once
// Deterministic content of the emulated loggers' stored files. The emulator replays these
// frames; tests link the same code to know exactly which frames a file holds.
#include <cstddef>
#include <cstdint>

#include "qmdev_base.h"

namespace qm_emu {

// Relative weights of the frame kinds in generated files.
uint64_t mix64(uint64_t x);

struct traffic_mix {
    uint32_t can = 50;
    uint32_t canfd = 20;
    uint32_t lin = 15;
    uint32_t gps = 5;
    uint32_t eth = 10;
    uint32_t total() const { return can + canfd + lin + gps + eth; }
};

// Everything that decides a file's frames.
struct file_recipe {
    uint64_t seed = 1;
    uint32_t device = 0;
    uint32_t key = 0;  // stable per file: survives deletes of other files
    uint32_t frames = 0;
    traffic_mix mix;
    uint16_t can_channels = 4;
    uint16_t lin_channels = 2;
    uint64_t start_us = 0;  // creation time, microseconds since 1970 UTC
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

// Frames are independent of each other (frame i depends only on the recipe and i), so a file
// can be generated from any index and in parallel.
class frame_generator {
public:
    explicit frame_generator(const file_recipe& recipe, uint32_t first = 0);
    // False once the file's frames are all produced.
    bool next(gen_frame& f);
    // Produces the next frame straight into wire form; returns its size, 0 at the end.
    // `out` needs room for the largest record.
    size_t encode_next(uint8_t* out);
    // Index of the next frame.
    uint32_t position() const { return next_; }

private:
    file_recipe recipe_;
    uint64_t base_;
    uint32_t next_;
    gen_frame scratch_;
};

// Timestamp of frame i of a file: strictly increasing, 45-555 us apart, about 427 on average.
inline uint64_t frame_timestamp(const file_recipe& recipe, uint32_t i) {
    return recipe.start_us + uint64_t(i) * 300 +
           (mix64(recipe.seed ^ (uint64_t(recipe.key) << 32) ^ i) >> 56);
}

// Start time of a file generated at emulator start-up.
uint64_t initial_file_start_us(uint32_t device, uint32_t partition, uint32_t file);
// Key of a file generated at emulator start-up.
inline uint32_t initial_file_key(uint32_t partition, uint32_t file) { return (partition << 16) | file; }

// Size the file info reports, in KB.
uint32_t file_size_kb(uint32_t frames);
// Duration estimate used for the modification time: the timestamp of the last frame.
uint64_t file_end_us(const file_recipe& recipe);

// Packed date (year << 16 | month << 8 | day) and time (hour << 16 | minute << 8 | second), UTC.
void packed_utc(uint64_t micros, uint32_t* date, uint32_t* time);

// A live GPS fix: the n-th of a stream, stamped with `ts` (device clock, microseconds).
gps_record live_gps_fix(uint64_t seed, uint64_t n, uint64_t ts, uint64_t utc_us);

}  // namespace qm_emu
