#pragma once
// Receive side of a session stream: frames the byte stream into messages, checks each one
// against its kind's size rules and hands only well-formed messages to the sink.
//
// Sink interface:
//   void on_hello_ack(uint8_t status);
//   void on_logger_response(const logger_v1_response& r, uint16_t length); // r zero-padded
//   void on_frames(const uint8_t* body, size_t len);                        // validated
//   void on_dev_config_reply(const dev_config_reply& r);
//   void on_dev_config_data(const dev_config_block& b);
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qmdev_wire.h"

namespace qmdev_wire {

// Minimum payload of a successful answer, by command code; answers with an error flag may
// carry any payload. Codes not listed need none.
inline size_t min_logger_payload(uint8_t code) {
    switch (code) {
    case QMDEV_LOGGER_DISK_INFO: return sizeof(disk_info);
    case QMDEV_LOGGER_FILE_INFO: return sizeof(file_info);
    case QMDEV_LOGGER_EXPORT_START: return 4;
    case QMDEV_LOGGER_CLOCK_QUERY: return 8;
    case QMDEV_LOGGER_RUNTIME_STATUS: return sizeof(runtime_status);
    default: return 0;
    }
}

// Dispatches one complete message. Returns false when it was malformed and dropped.
template <class Sink>
inline bool dispatch_message(uint16_t k, const uint8_t* body, size_t len, Sink& sink) {
    if (!valid_body_size(k, len)) return false;
    switch (k) {
    case k_hello_ack: sink.on_hello_ack(body[0]); return true;
    case k_logger_response: {
        logger_v1_response r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(&r, body, len);
        if (r.err == 0 && len - 8 < min_logger_payload(r.code)) return false;
        sink.on_logger_response(r, static_cast<uint16_t>(len));
        return true;
    }
    case k_frames:
        if (!validate_frames(body, len)) return false;
        sink.on_frames(body, len);
        return true;
    case k_dev_config_reply: {
        dev_config_reply r;
        std::memcpy(&r, body, sizeof r);
        sink.on_dev_config_reply(r);
        return true;
    }
    case k_dev_config_data: {
        dev_config_block b;
        std::memcpy(&b, body, sizeof b);
        sink.on_dev_config_data(b);
        return true;
    }
    case k_device_keepalive: return true;  // its arrival is all it says
    default: return false;                 // a device never sends library-side kinds
    }
}

// Length of the longest run of complete messages at the start of `p`. `*corrupt` is set when
// a header breaks the framing; `*need` gets the total size of the first incomplete message
// (header included), or 0 while even its header is incomplete.
inline size_t complete_prefix(const uint8_t* p, size_t len, bool* corrupt, size_t* need) {
    size_t pos = 0;
    *corrupt = false;
    *need = 0;
    while (len - pos >= header_size) {
        uint16_t k;
        uint32_t body;
        if (!read_header(p + pos, &k, &body)) {
            *corrupt = true;
            return pos;
        }
        if (len - pos < header_size + body) {
            *need = header_size + body;
            return pos;
        }
        pos += header_size + body;
    }
    return pos;
}

// Dispatches a run of complete messages (as found by complete_prefix); returns the number dropped.
template <class Sink>
inline uint64_t dispatch_messages(const uint8_t* p, size_t len, Sink& sink) {
    uint64_t dropped = 0;
    size_t pos = 0;
    while (pos + header_size <= len) {
        uint16_t k = rd16(p + pos + 2);
        uint32_t body = rd32(p + pos + 4);
        if (body > len - pos - header_size) break;  // cannot happen for a checked run
        if (!dispatch_message(k, p + pos + header_size, body, sink)) ++dropped;
        pos += header_size + body;
    }
    return dropped;
}

class stream_decoder {
public:
    // The buffer holds several maximal messages so one receive call can take many batches.
    explicit stream_decoder(size_t capacity = 4u << 20)
        : cap_(capacity < 2 * (max_body + header_size) ? 2 * (max_body + header_size) : capacity),
          buf_(new uint8_t[cap_]) {}

    // Where the next received bytes go, and how many fit.
    uint8_t* space(size_t* n) {
        if (cap_ - have_ < max_body + header_size && start_ > 0) compact();
        *n = cap_ - have_;
        return buf_.get() + have_;
    }
    void commit(size_t n) { have_ += n; }

    // Hands every complete message to the sink. False: the stream is corrupt (bad magic or
    // an oversized length) and the connection has to go.
    template <class Sink>
    bool drain(Sink& sink) {
        bool corrupt;
        size_t need;
        size_t n = complete_prefix(buf_.get() + start_, have_ - start_, &corrupt, &need);
        dropped_ += dispatch_messages(buf_.get() + start_, n, sink);
        start_ += n;
        if (start_ == have_) start_ = have_ = 0;
        return !corrupt;
    }

    // Convenience for tests and the fuzz target: copies bytes in and drains as it goes.
    template <class Sink>
    bool feed(const uint8_t* data, size_t len, Sink& sink) {
        while (len > 0) {
            size_t room;
            uint8_t* dst = space(&room);
            size_t n = len < room ? len : room;
            std::memcpy(dst, data, n);
            commit(n);
            data += n;
            len -= n;
            if (!drain(sink)) return false;
        }
        return true;
    }

    uint64_t dropped() const { return dropped_; }
    // Forgets buffered bytes and counts, keeping the buffer.
    void reset() { start_ = have_ = dropped_ = 0; }

private:
    void compact() {
        std::memmove(buf_.get(), buf_.get() + start_, have_ - start_);
        have_ -= start_;
        start_ = 0;
    }

    size_t cap_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t start_ = 0;
    size_t have_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace qmdev_wire
