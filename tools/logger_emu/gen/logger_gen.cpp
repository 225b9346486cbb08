/*
 * Computes the content of emulated log files from a few recipe numbers instead of storing it. The
 * constructor folds seed, device and key into one base; next() derives a separate random stream
 * from that base for each index, chooses a kind by weight and fills the record, and encode_next()
 * passes it through a scratch frame to the wire encoders. Since no frame needs the one before,
 * generation may start at any index. The shifts, and the number and order of random draws, are
 * part of the content: changing them changes the files that tests expect.
 */
#include "logger_gen.h"

#include <cstring>
#include <ctime>

#include "qmdev_wire.h"
#include "qm_os/local_time.h"

namespace qm_emu {

// Each step can be undone, so two different inputs cannot give the same result.
uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

namespace {

// splitmix64 stream local to one frame, so the compiler keeps it in registers.
struct frame_rng {
    uint64_t state;
    uint64_t next() { return mix64(state += 0x9E3779B97F4A7C15ull); }
    // Takes one draw per started 8 bytes: 12 bytes use two draws, and half of the second is
    // dropped.
    void fill(uint8_t* p, size_t n) {
        while (n >= 8) {
            uint64_t v = next();
            std::memcpy(p, &v, 8);
            p += 8;
            n -= 8;
        }
        if (n) {
            uint64_t v = next();
            std::memcpy(p, &v, n);
        }
    }
};

}  // namespace

frame_generator::frame_generator(const file_recipe& recipe, uint32_t first) : recipe_(recipe), next_(first) {
    if (recipe_.can_channels == 0) recipe_.can_channels = 1;
    if (recipe_.lin_channels == 0) recipe_.lin_channels = 1;
    // With all weights zero the choice in next() would fall through to Ethernet; this makes such a
    // file classic CAN.
    if (recipe_.mix.total() == 0) recipe_.mix.can = 1;
    // The factor puts the device into both 32-bit halves before the key is added, so device 1 with
    // key 0 and device 0 with key 1 get different bases.
    base_ = mix64(recipe.seed ^ mix64(recipe.device * 0x100000001ull + recipe.key));
    std::memset(&scratch_, 0, sizeof scratch_);
}

bool frame_generator::next(gen_frame& f) {
    if (next_ >= recipe_.frames) return false;
    const uint32_t i = next_++;
    const traffic_mix& m = recipe_.mix;
    frame_rng g{base_ + uint64_t(i) * 0x632BE59BD9B4E019ull};
    const uint64_t ts = frame_timestamp(recipe_, i);
    // Scales 32 random bits to 0..total-1. With the default total of 100, a draw of 0x80000000
    // gives 50.
    uint64_t pick = ((g.next() & 0xFFFFFFFFull) * m.total()) >> 32;  // multiply-shift: no division
    uint8_t kind;
    // Each weight passed is subtracted before the next test. With the default weights 87 goes to
    // 37, 17 and 2, and 2 < 5 selects GPS. Kind 5 is CAN FD here and leaves as kind 1.
    if (pick < m.can) kind = 1;
    else if ((pick -= m.can) < m.canfd) kind = 5;
    else if ((pick -= m.canfd) < m.lin) kind = 2;
    else if ((pick -= m.lin) < m.gps) kind = 3;
    else kind = 4;

    // One draw supplies the header fields, taken from different bit ranges.
    const uint64_t r = g.next();
    switch (kind) {
    case 1:
    case 5: {
        can_frame_record& c = f.can;
        f.kind = 1;
        std::memset(&c, 0, sizeof c);
        c.timestamp = ts;
        // Maps a byte to 0..channels-1 without division: 200 with 4 channels is 800 >> 8 = 3.
        c.channel = static_cast<uint8_t>(((r & 0xFF) * recipe_.can_channels) >> 8);
        bool ext = ((r >> 8) & 7) == 0;
        c.id = ext ? static_cast<uint32_t>((r >> 16) & 0x1FFFFFFF) : static_cast<uint32_t>((r >> 16) & 0x7FF);
        c.flags = static_cast<uint8_t>(((r >> 50) & 1) | (ext ? 0x04 : 0));
        if (kind == 5) {
            c.dlc = static_cast<uint8_t>((r >> 52) & 0xF);
            c.fd_flags =
                static_cast<uint8_t>(0x01 | (((r >> 56) & 1) << 1) | ((((r >> 57) & 0x1F) == 0) ? 0x04 : 0));
        } else {
            // Classic frames stay within DLC 0..8, while FD above uses the full 0..15.
            c.dlc = static_cast<uint8_t>(((r >> 52) & 0xF) % 9);
            if (((r >> 58) & 0x1F) == 0) c.flags |= 0x02;  // an occasional remote frame
        }
        // Must follow the flag assignments, because the length is worked out from them as well as
        // from the DLC.
        uint32_t n = qmdev_wire::can_data_length(c.dlc, c.flags, c.fd_flags);
        if (n <= 8) {
            uint64_t v = g.next();
            // Clears the bytes past the length, so unused data stays zero; n = 3 keeps the mask
            // 0xFFFFFF. A full 8 bytes skips this, as a shift by 64 is undefined.
            if (n < 8) v &= (1ull << (8 * n)) - 1;
            std::memcpy(c.data, &v, 8);
        } else {
            g.fill(c.data, n);
        }
        break;
    }
    case 2: {
        lin_frame_record& l = f.lin;
        f.kind = 2;
        std::memset(&l, 0, sizeof l);
        l.timestamp = ts;
        l.channel = static_cast<uint8_t>(((r & 0xFF) * recipe_.lin_channels) >> 8);
        l.mode = static_cast<uint8_t>((r >> 8) & 0x03);
        l.byte10 = static_cast<uint8_t>((r >> 10) & 0x0F);
        l.byte11 = static_cast<uint8_t>((r >> 14) & 0x01);
        l.id = static_cast<uint8_t>((r >> 16) & 0x3F);
        l.flags = static_cast<uint8_t>((r >> 22) & 0x0E);
        l.dlc = static_cast<uint8_t>(1 + ((r >> 26) & 7));
        l.byte18 = static_cast<uint8_t>(r >> 30);
        l.byte19 = static_cast<uint8_t>(r >> 38);
        g.fill(l.data, l.dlc);
        break;
    }
    case 3:
        f.kind = 3;
        f.gps = live_gps_fix(recipe_.seed ^ recipe_.key, i, ts, ts);  // stamped with the file's own UTC base
        break;
    default: {
        gen_eth& e = f.eth;
        f.kind = 4;
        e.channel = 0;
        e.flags = static_cast<uint16_t>(r & 1);
        // One frame in 32 gets a long length, 1613 to 2000 and so still within the data array; the
        // others get 60 to 1514.
        e.length = ((r >> 1) & 31) == 0 ? static_cast<uint16_t>(1613 + ((r >> 8) % (gen_eth_max - 1612)))
                                        : static_cast<uint16_t>(60 + ((r >> 8) % (1514 - 60 + 1)));
        e.timestamp = ts;
        e.sequence = i;
        g.fill(e.data, e.length);
        break;
    }
    }
    return true;
}

size_t frame_generator::encode_next(uint8_t* out) {
    namespace w = qmdev_wire;
    if (!next(scratch_)) return 0;
    switch (scratch_.kind) {
    case 1: return w::encode_can(out, scratch_.can);
    case 2: return w::encode_lin(out, scratch_.lin);
    case 3: return w::encode_qmmsg(out, QMDEV_GPS_QMMSG_ID, &scratch_.gps, sizeof scratch_.gps);
    default: {
        const gen_eth& e = scratch_.eth;
        return w::encode_eth(out, e.channel, e.flags, e.timestamp, e.sequence, e.data, e.length);
    }
    }
}

uint64_t initial_file_start_us(uint32_t device, uint32_t partition, uint32_t file) {
    const uint64_t base = 1704442029ull;  // 2024-01-05 08:07:09 UTC
    // Devices start 7 days apart, partitions a day and files an hour: device 1, partition 2, file
    // 3 starts 788400 s after the base.
    return (base + device * 7ull * 86400 + partition * 86400ull + file * 3600ull) * 1000000ull;
}

uint32_t file_size_kb(uint32_t frames) {
    // Assumes 40 bytes a frame and rounds up: 100 frames are 4000 bytes, reported as 4 KB.
    return static_cast<uint32_t>((uint64_t(frames) * 40 + 1023) / 1024);
}

uint64_t file_end_us(const file_recipe& recipe) {
    return recipe.frames ? frame_timestamp(recipe, recipe.frames - 1) : recipe.start_us;
}

void packed_utc(uint64_t micros, uint32_t* date, uint32_t* time) {
    const tm u = qm_os::utc_time(static_cast<time_t>(micros / 1000000)).value_or(tm{});
    *date = static_cast<uint32_t>((u.tm_year + 1900) << 16 | (u.tm_mon + 1) << 8 | u.tm_mday);
    *time = static_cast<uint32_t>(u.tm_hour << 16 | u.tm_min << 8 | u.tm_sec);
}

gps_record live_gps_fix(uint64_t seed, uint64_t n, uint64_t ts, uint64_t utc_us) {
    gps_record g;
    std::memset(&g, 0, sizeof g);
    uint64_t r = mix64(seed * 31 + n);
    g.timestamp = ts;
    const tm u = qm_os::utc_time(static_cast<time_t>(utc_us / 1000000)).value_or(tm{});
    // Decimal digits here, not packed bytes: 08:07:09 becomes 80709, and 5 January 2024 becomes
    // 50124 in the date.
    g.utc_time = static_cast<uint32_t>(u.tm_hour * 10000 + u.tm_min * 100 + u.tm_sec);
    g.utc_date = static_cast<uint32_t>(u.tm_mday * 10000 + (u.tm_mon + 1) * 100 + (u.tm_year % 100));
    // A slow drive north-east from a fixed start, with a little jitter.
    g.latitude = 4807.0380f + 0.0125f * static_cast<float>(n % 4000) + 0.0001f * static_cast<float>(r & 0xF);
    // The modulo takes the track back to its start after 4000 fixes.
    g.longitude =
        1131.0000f + 0.0100f * static_cast<float>(n % 4000) + 0.0001f * static_cast<float>((r >> 4) & 0xF);
    g.speed_knots = 20.0f + static_cast<float>((r >> 8) % 200) / 10.0f;
    g.course = static_cast<float>((r >> 16) % 3600) / 10.0f;
    g.altitude = 520.0f + static_cast<float>((r >> 28) % 100) / 10.0f;
    g.ns = 'N';
    g.ew = 'E';
    g.satellites = static_cast<uint8_t>(6 + ((r >> 40) % 7));
    g.channel_validity = 0x01;
    return g;
}

}  // namespace qm_emu
