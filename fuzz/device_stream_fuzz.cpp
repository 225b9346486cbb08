// Feeds arbitrary bytes to the session stream decoder and the discovery parser, in pieces
// whose sizes the input chooses, and reads every byte the sink is handed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "default_max_len.h"
#include "stream_decoder.h"

namespace w = qmdev_wire;

namespace {

volatile uint64_t g_sink;

struct touching_sink {
    uint64_t acc = 0;
    void touch(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) acc += b[i];
    }
    void on_hello_ack(uint8_t s) { acc += s; }
    void on_logger_response(const logger_v1_response& r, uint16_t len) {
        touch(&r, sizeof r);  // the whole record is readable whatever the length
        acc += len;
    }
    void on_dev_config_reply(const dev_config_reply& r) { touch(&r, sizeof r); }
    void on_dev_config_data(const dev_config_block& b) { touch(&b, sizeof b); }
    bool on_can(const can_frame_record& r) {
        touch(&r, sizeof r);
        return true;
    }
    bool on_lin(const lin_frame_record& r) {
        touch(&r, sizeof r);
        return true;
    }
    bool on_qmmsg(uint16_t id, uint16_t len, const uint8_t* d) {
        touch(d, len);
        acc += id;
        return true;
    }
    bool on_eth(const eth_frame_event& e) {
        touch(e.data, e.length);
        acc += e.timestamp;
        return true;
    }
    void on_frames(const uint8_t* body, size_t len) { w::deliver_frames(body, len, *this); }
};

}  // namespace

// The largest message, whole and split, plus the mode byte.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qm_fuzz_default_max_len(argc, argv, 1 + 2 * (w::header_size + w::max_body));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    touching_sink sink;
    if (mode & 0x80) {
        // Discovery reply, as a scan would parse it.
        w::discovered_device devs[4];
        uint16_t port;
        size_t n;
        if (size >= 8 && w::parse_reply(data, size, w::rd32(data + 4), &port, devs, 4, &n))
            for (size_t i = 0; i < n; ++i) sink.acc += std::strlen(devs[i].name);
    } else {
        // Session stream, split into pieces of 1 + (mode & 0x7F) * 37 bytes.
        static w::stream_decoder dec(0);  // one buffer for every input: only its state is reset
        dec.reset();
        const size_t piece = 1 + size_t(mode & 0x7F) * 37;
        for (size_t off = 0; off < size; off += piece) {
            size_t n = size - off < piece ? size - off : piece;
            if (!dec.feed(data + off, n, sink)) break;
        }
        sink.acc += dec.dropped();
    }
    g_sink = sink.acc;
    return 0;
}
