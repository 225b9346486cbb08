// The library's receive loop without the socket: the input is the byte stream, cut into
// reads of sizes the input also chooses, framed into chunks as a session does and then
// dispatched. Every chunk must end on a message boundary, reads must fit the buffer, and the
// chunks must be exactly the stream's bytes in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chunk_framer.h"
#include "default_max_len.h"
#include "stream_decoder.h"

namespace w = qmdev_wire;

namespace {

volatile uint64_t g_sink;

struct counting_sink {
    uint64_t acc = 0;
    void on_hello_ack(uint8_t s) { acc += s; }
    void on_logger_response(const logger_v1_response& r, uint16_t len) { acc += r.code + len; }
    void on_dev_config_reply(const dev_config_reply& r) { acc += r.command; }
    void on_dev_config_data(const dev_config_block& b) { acc += b.kind; }
    bool on_can(const can_frame_record& r) {
        acc += r.dlc;
        return true;
    }
    bool on_lin(const lin_frame_record& r) {
        acc += r.channel;
        return true;
    }
    bool on_qmmsg(uint16_t id, uint16_t len, const uint8_t*) {
        acc += id + len;
        return true;
    }
    bool on_eth(const eth_frame_event& e) {
        acc += e.length;
        return true;
    }
    void on_frames(const uint8_t* body, size_t len) { w::deliver_frames(body, len, *this); }
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qm_fuzz_default_max_len(argc, argv, 4 + 2 * (w::header_size + w::max_body));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Small plain reads, so that inputs of a few kilobytes already finish messages in the
    // buffer's spare room; read sizes vary with the two size bytes.
    const size_t plain = 16 + (size_t(data[0]) << 4);
    const size_t step_a = 1 + data[1] * 7u, step_b = 1 + size_t(data[2]) * 613u;
    const uint8_t pattern = data[3];
    data += 4;
    size -= 4;
    static std::unique_ptr<uint8_t[]> buf(new uint8_t[w::chunk_framer::capacity_for(16 + (255u << 4))]);
    const size_t capacity = w::chunk_framer::capacity_for(plain);
    w::chunk_framer framer(plain);
    counting_sink sink;
    size_t consumed = 0, handed = 0, reads = 0;
    while (consumed < size) {
        const size_t want = framer.want();
        check(want > 0 && framer.filled() + want <= capacity);
        size_t n = (pattern >> (reads++ % 8)) & 1 ? step_b : step_a;
        if (n > want) n = want;
        if (n > size - consumed) n = size - consumed;
        std::memcpy(buf.get() + framer.filled(), data + consumed, n);
        consumed += n;
        const auto st = framer.received(buf.get(), n);
        if (st == w::chunk_framer::step::corrupt) break;
        if (st == w::chunk_framer::step::chunk_ready) {
            bool corrupt;
            size_t need;
            check(w::complete_prefix(buf.get(), framer.filled(), &corrupt, &need) == framer.filled() &&
                  !corrupt);
            check(std::memcmp(buf.get(), data + handed, framer.filled()) == 0);
            handed += framer.filled();
            sink.acc += w::dispatch_messages(buf.get(), framer.filled(), sink);
            framer.reset();
        }
    }
    check(framer.complete() <= framer.filled());
    sink.acc += w::dispatch_messages(buf.get(), framer.complete(), sink);
    g_sink = sink.acc;
    return 0;
}
