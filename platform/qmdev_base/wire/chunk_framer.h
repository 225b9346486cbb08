#pragma once
// Receive buffering of a session: received bytes fill a buffer that is handed on only when it
// ends on a message boundary. Plain reads fill it up to `plain_read` bytes; after that, reads
// ask only for what finishes the last message, so a buffer of capacity_for(plain_read) bytes
// always has room.
#include <cstddef>
#include <cstdint>

#include "stream_decoder.h"

namespace qmdev_wire {

class chunk_framer {
public:
    enum class step { more, chunk_ready, corrupt };

    explicit chunk_framer(size_t plain_read) : plain_(plain_read) {}
    static constexpr size_t capacity_for(size_t plain_read) { return plain_read + header_size + max_body; }

    // How many bytes the next read may take; they go to offset filled() of the buffer.
    size_t want() const {
        if (len_ < plain_) return plain_ - len_;
        if (need_ == 0) return header_size - (len_ - scan_);  // finish the last header
        return scan_ + need_ - len_;                          // finish the last message
    }
    size_t filled() const { return len_; }
    // Bytes of whole messages at the start of the buffer.
    size_t complete() const { return scan_; }

    // `n` bytes were read into `buf` at filled(). chunk_ready: the buffer's filled() bytes are
    // whole messages, to be handed on before reset(). corrupt: the stream lost its framing.
    step received(const uint8_t* buf, size_t n) {
        len_ += n;
        bool corrupt;
        scan_ += complete_prefix(buf + scan_, len_ - scan_, &corrupt, &need_);
        if (corrupt) return step::corrupt;
        return scan_ == len_ ? step::chunk_ready : step::more;
    }
    void reset() { len_ = scan_ = need_ = 0; }

private:
    size_t plain_;
    size_t len_ = 0, scan_ = 0, need_ = 0;
};

}  // namespace qmdev_wire
