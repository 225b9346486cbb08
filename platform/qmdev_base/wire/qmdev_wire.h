#pragma once
// Wire protocol between libQMDevBase and a logger (the emulator speaks the device side).
//
// Discovery: one UDP datagram to each configured endpoint, one datagram back listing the
// loggers reachable there. Sessions: one TCP connection per open session carrying messages
// of an 8-byte header (u16 magic, u16 kind, u32 body length) followed by the body, all
// little-endian. Frames travel in batches: a frames message holds a u32 count and that many
// tagged records, so a replay costs one header per few thousand frames.
//
// Every decoder here works on untrusted bytes: it checks lengths before each read and
// reports a malformed message instead of delivering part of it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qmdev_base.h"

namespace qmdev_wire {

inline constexpr uint16_t magic = 0x4D51;        // "QM"
inline constexpr uint32_t protocol_version = 2;  // 2: keep-alives both ways
inline constexpr size_t header_size = 8;
inline constexpr uint32_t max_body = 1u << 20;  // 1 MiB
inline constexpr uint16_t default_port = 47800;

enum kind : uint16_t {
    // library -> device
    k_hello = 1,             // identity[8], u32 version
    k_can_config = 2,        // can_channel_config bytes (44)
    k_lin_config = 3,        // lin_channel_config bytes (1008)
    k_common_service = 4,    // common_service_request (1004)
    k_logger_request = 5,    // logger_v1_request (288)
    k_dev_config_cmd = 6,    // dev_config_command (16)
    k_dev_config_block = 7,  // dev_config_block (1040)
    k_keepalive = 8,         // empty
    // device -> library
    k_hello_ack = 0x81,         // u8 status (0 = accepted), u8[3], u32 version
    k_logger_response = 0x82,   // logger_v1_response, 8 .. 552 bytes
    k_frames = 0x83,            // u32 count, records
    k_dev_config_reply = 0x84,  // dev_config_reply (4)
    k_dev_config_data = 0x85,   // dev_config_block (1040)
    k_device_keepalive = 0x86,  // empty
};

// Each side sends a keep-alive when it has sent nothing else for keepalive_interval_ms, and
// takes a peer it has heard nothing from for silence_limit_ms as gone.
inline constexpr int keepalive_interval_ms = 1000;
inline constexpr int silence_limit_ms = 5000;

// Frame record tags inside a frames message.
enum tag : uint8_t {
    tag_can = 1,    // the first 16 bytes of can_frame_record, then can_data_length bytes
    tag_lin = 2,    // lin_frame_record (28)
    tag_qmmsg = 3,  // u16 frame id, u16 length, bytes
    tag_eth = 4,    // u32 channel, u16 length, u16 flags, u64 timestamp, u64 sequence, bytes
};

inline constexpr size_t can_head_size = 16;
inline constexpr size_t eth_head_size = 24;
inline constexpr size_t qmmsg_head_size = 4;
inline constexpr uint16_t max_qmmsg_length = 1024;
inline constexpr uint16_t max_eth_length = QMDEV_ETH_MAX_FRAME;
inline constexpr size_t hello_size = 12;
inline constexpr size_t hello_ack_size = 8;

// Data bytes a CAN record carries: none for a remote frame, else what the DLC says.
inline uint32_t can_data_length(uint8_t dlc, uint8_t flags, uint8_t fd_flags) {
    static constexpr uint8_t fd_len[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    if (flags & 0x02) return 0;
    if (dlc > 15) return 0;
    if (fd_flags & 0x01) return fd_len[dlc];
    return dlc > 8 ? 8 : dlc;
}

inline uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void wr64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline void write_header(uint8_t* out, uint16_t k, uint32_t body_len) {
    wr16(out, magic);
    wr16(out + 2, k);
    wr32(out + 4, body_len);
}

// Header check: false means the stream cannot be trusted any further.
inline bool read_header(const uint8_t* in, uint16_t* k, uint32_t* body_len) {
    if (rd16(in) != magic) return false;
    *k = rd16(in + 2);
    *body_len = rd32(in + 4);
    return *body_len <= max_body;
}

// ---- frame records ----

inline size_t encoded_can_size(const can_frame_record& r) {
    return 1 + can_head_size + can_data_length(r.dlc, r.flags, r.fd_flags);
}
// `out` needs room for a whole record (1 + 16 + 64 bytes) even when the frame is shorter.
inline size_t encode_can(uint8_t* out, const can_frame_record& r) {
    out[0] = tag_can;
    std::memcpy(out + 1, &r, can_head_size);
    std::memcpy(out + 1 + can_head_size, r.data, sizeof r.data);  // fixed size: no call per frame
    return 1 + can_head_size + can_data_length(r.dlc, r.flags, r.fd_flags);
}
inline size_t encode_lin(uint8_t* out, const lin_frame_record& r) {
    out[0] = tag_lin;
    std::memcpy(out + 1, &r, sizeof r);
    return 1 + sizeof r;
}
inline size_t encode_qmmsg(uint8_t* out, uint16_t id, const void* data, uint16_t len) {
    out[0] = tag_qmmsg;
    wr16(out + 1, id);
    wr16(out + 3, len);
    std::memcpy(out + 5, data, len);
    return 5 + len;
}
inline size_t encode_eth(uint8_t* out, uint32_t channel, uint16_t flags, uint64_t ts, uint64_t seq,
                         const uint8_t* data, uint16_t len) {
    out[0] = tag_eth;
    wr32(out + 1, channel);
    wr16(out + 5, len);
    wr16(out + 7, flags);
    wr64(out + 9, ts);
    wr64(out + 17, seq);
    std::memcpy(out + 25, data, len);
    return 25 + len;
}
// Largest encoded record; a batch buffer keeps this much room free before each encode.
inline constexpr size_t max_record_size = 1 + eth_head_size + max_eth_length;

// Walks a frames body. Pass 1 (validate) checks the whole message; only a valid message is
// then delivered, so a malformed batch never yields half of its frames.
// Visitor: on_can(const can_frame_record&), on_lin(const lin_frame_record&),
// on_qmmsg(uint16_t id, uint16_t len, const uint8_t*), on_eth(const eth_frame_event&).
inline bool validate_frames(const uint8_t* body, size_t len, uint32_t* count_out = nullptr) {
    if (len < 4) return false;
    uint32_t count = rd32(body);
    size_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos >= len) return false;
        size_t left = len - pos;
        const uint8_t* p = body + pos;
        switch (p[0]) {
        case tag_can: {
            if (left < 1 + can_head_size) return false;
            uint8_t dlc = p[1 + 13], flags = p[1 + 14], fd = p[1 + 15];
            if (dlc > 15) return false;
            size_t n = 1 + can_head_size + can_data_length(dlc, flags, fd);
            if (left < n) return false;
            pos += n;
            break;
        }
        case tag_lin: {
            if (left < 1 + sizeof(lin_frame_record)) return false;
            if (p[1 + 17] > 8) return false;
            pos += 1 + sizeof(lin_frame_record);
            break;
        }
        case tag_qmmsg: {
            if (left < 1 + qmmsg_head_size) return false;
            uint16_t n = rd16(p + 3);
            if (n > max_qmmsg_length || left < 1 + qmmsg_head_size + n) return false;
            pos += 1 + qmmsg_head_size + n;
            break;
        }
        case tag_eth: {
            if (left < 1 + eth_head_size) return false;
            uint16_t n = rd16(p + 5);
            if (n > max_eth_length || left < 1 + eth_head_size + n) return false;
            pos += 1 + eth_head_size + n;
            break;
        }
        default: return false;
        }
    }
    if (pos != len) return false;
    if (count_out) *count_out = count;
    return true;
}

// Delivers a body that validate_frames accepted. Returning false from a visitor stops early.
template <class Visitor>
inline void deliver_frames(const uint8_t* body, size_t len, Visitor& v) {
    uint32_t count = rd32(body);
    size_t pos = 4;
    can_frame_record can;
    for (uint32_t i = 0; i < count && pos < len; ++i) {
        const uint8_t* p = body + pos;
        switch (p[0]) {
        case tag_can: {
            std::memcpy(&can, p + 1, can_head_size);
            uint32_t n = can_data_length(can.dlc, can.flags, can.fd_flags);
            const uint8_t* d = p + 1 + can_head_size;
            if (n <= 8 && len - pos >= 1 + can_head_size + 8) {
                // Classic frames: one masked 8-byte load instead of two variable-length calls.
                uint64_t v;
                std::memcpy(&v, d, 8);
                v &= n == 8 ? ~0ull : ((1ull << (8 * n)) - 1);
                std::memset(can.data, 0, sizeof can.data);
                std::memcpy(can.data, &v, 8);
            } else {
                std::memcpy(can.data, d, n);
                std::memset(can.data + n, 0, sizeof can.data - n);
            }
            pos += 1 + can_head_size + n;
            if (!v.on_can(can)) return;
            break;
        }
        case tag_lin: {
            lin_frame_record lin;
            std::memcpy(&lin, p + 1, sizeof lin);
            pos += 1 + sizeof lin;
            if (!v.on_lin(lin)) return;
            break;
        }
        case tag_qmmsg: {
            uint16_t id = rd16(p + 1), n = rd16(p + 3);
            pos += 1 + qmmsg_head_size + n;
            if (!v.on_qmmsg(id, n, p + 5)) return;
            break;
        }
        case tag_eth: {
            eth_frame_event ev;
            ev.channel = rd32(p + 1);
            ev.length = rd16(p + 5);
            ev.flags = rd16(p + 7);
            ev.timestamp = rd64(p + 9);
            ev.sequence = rd64(p + 17);
            ev.data = p + 25;
            pos += 1 + eth_head_size + ev.length;
            if (!v.on_eth(ev)) return;
            break;
        }
        default: return;
        }
    }
}

// ---- other bodies: exact or bounded sizes ----
inline bool valid_body_size(uint16_t k, size_t len) {
    switch (k) {
    case k_hello: return len == hello_size;
    case k_can_config: return len == QMDEV_CAN_CHANNEL_CONFIG_SIZE;
    case k_lin_config: return len == QMDEV_LIN_CHANNEL_CONFIG_SIZE;
    case k_common_service: return len == sizeof(common_service_request);
    case k_logger_request: return len == sizeof(logger_v1_request);
    case k_dev_config_cmd: return len == sizeof(dev_config_command);
    case k_dev_config_block: return len == sizeof(dev_config_block);
    case k_hello_ack: return len == hello_ack_size;
    case k_logger_response: return len >= 8 && len <= sizeof(logger_v1_response);
    case k_frames: return len >= 4;
    case k_dev_config_reply: return len == sizeof(dev_config_reply);
    case k_dev_config_data: return len == sizeof(dev_config_block);
    case k_keepalive:
    case k_device_keepalive: return len == 0;
    default: return false;
    }
}

// ---- discovery datagrams ----
inline constexpr uint32_t probe_magic = 0x50444D51;  // "QMDP"
inline constexpr uint32_t reply_magic = 0x52444D51;  // "QMDR"
inline constexpr size_t probe_size = 12;             // magic, u16 version, u16 0, u32 nonce
inline constexpr size_t reply_head_size = 12;        // magic, nonce, u16 count, u16 tcp port
inline constexpr size_t reply_entry_size = 80;       // u16 type, u16 can, u16 lin, u16 0, id[8], name[64]
inline constexpr size_t name_bytes = 64;
inline constexpr uint16_t max_reply_devices = 255;

struct discovered_device {
    uint16_t type;
    uint16_t can_channels;
    uint16_t lin_channels;
    uint8_t identity[8];
    char name[name_bytes];  // always NUL-terminated after parsing
};

inline void encode_probe(uint8_t* out, uint32_t nonce) {
    wr32(out, probe_magic);
    wr16(out + 4, static_cast<uint16_t>(protocol_version));
    wr16(out + 6, 0);
    wr32(out + 8, nonce);
}
inline bool parse_probe(const uint8_t* in, size_t len, uint32_t* nonce) {
    if (len != probe_size || rd32(in) != probe_magic) return false;
    *nonce = rd32(in + 8);
    return true;
}

// Parses a reply; at most `cap` entries are stored, `*count` gets the number stored.
inline bool parse_reply(const uint8_t* in, size_t len, uint32_t nonce, uint16_t* tcp_port,
                        discovered_device* out, size_t cap, size_t* count) {
    if (len < reply_head_size || rd32(in) != reply_magic || rd32(in + 4) != nonce) return false;
    uint16_t n = rd16(in + 8);
    if (n > max_reply_devices || len != reply_head_size + size_t(n) * reply_entry_size) return false;
    *tcp_port = rd16(in + 10);
    if (*tcp_port == 0) return false;
    size_t stored = 0;
    for (uint16_t i = 0; i < n && stored < cap; ++i) {
        const uint8_t* e = in + reply_head_size + size_t(i) * reply_entry_size;
        discovered_device& d = out[stored++];
        d.type = rd16(e);
        d.can_channels = rd16(e + 2);
        d.lin_channels = rd16(e + 4);
        std::memcpy(d.identity, e + 8, 8);
        std::memcpy(d.name, e + 16, name_bytes);
        d.name[name_bytes - 1] = '\0';
    }
    *count = stored;
    return true;
}

inline size_t encode_reply_head(uint8_t* out, uint32_t nonce, uint16_t count, uint16_t tcp_port) {
    wr32(out, reply_magic);
    wr32(out + 4, nonce);
    wr16(out + 8, count);
    wr16(out + 10, tcp_port);
    return reply_head_size;
}
inline size_t encode_reply_entry(uint8_t* out, const discovered_device& d) {
    std::memset(out, 0, reply_entry_size);
    wr16(out, d.type);
    wr16(out + 2, d.can_channels);
    wr16(out + 4, d.lin_channels);
    std::memcpy(out + 8, d.identity, 8);
    std::memcpy(out + 16, d.name, name_bytes);
    out[16 + name_bytes - 1] = '\0';
    return reply_entry_size;
}

}  // namespace qmdev_wire
