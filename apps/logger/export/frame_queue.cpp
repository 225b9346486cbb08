/*
 * Packs frames into batch buffers and passes those batches from producer threads to one consumer
 * under a single mutex. A producer enters through push or push_one, which check the batch's
 * request against active_ and may sleep until there is room; pop then takes everything at once and
 * resets the counters. Buffers circulate: recycle and discard put emptied batches on the spare
 * list, and the push functions draw from it. set_active must name a request before its frames get
 * in, and discard ends that request.
 */
#include "frame_queue.h"

#include <algorithm>
#include <cstring>

namespace qm_logger {

// Bytes after the last frame byte stay unwritten, so a caller needing the full record must clear
// them itself. A null data pointer gives length 0 whatever ev.length says.
size_t build_eth_record_head(const eth_frame_event& ev, uint8_t* out) {
    const size_t n = ev.data ? std::min<size_t>(ev.length, eth_frame_max_bytes) : 0;
    const uint64_t zero_pointer = 0;
    const uint16_t length = static_cast<uint16_t>(n);
    std::memcpy(out, &ev, offsetof(eth_frame_record, zero_pointer));
    std::memcpy(out + offsetof(eth_frame_record, zero_pointer), &zero_pointer, sizeof zero_pointer);
    std::memcpy(out + offsetof(eth_frame_record, tail),
                reinterpret_cast<const uint8_t*>(&ev) + offsetof(eth_frame_event, sequence),
                sizeof(eth_frame_record::tail));
    std::memcpy(out + eth_length_offset, &length, sizeof length);
    if (n) std::memcpy(out + eth_data_offset, ev.data, n);
    return n;
}

void build_eth_frame_record(const eth_frame_event& ev, eth_frame_record* out) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    const size_t n = build_eth_record_head(ev, bytes);
    // Clears the unused data and zero_end: a 60-byte frame leaves 1648 - 34 - 60 = 1554 bytes to
    // zero.
    std::memset(bytes + eth_data_offset + n, 0, eth_record_size - eth_data_offset - n);
}

size_t record_size(int32_t kind) {
    switch (kind) {
    case frame_can: return sizeof(can_frame_record);
    case frame_lin: return sizeof(lin_frame_record);
    case frame_gps: return sizeof(gps_record);
    case frame_eth: return eth_record_size;
    default: return 0;
    }
}

// ---- frame_batch ------------------------------------------------------------------------

uint8_t* frame_batch::append(int32_t kind, uint16_t length, size_t stored) {
    // Each entry starts on 8 bytes, so the records' 64-bit fields stay aligned.
    const size_t at = (used_ + 7) & ~size_t{7};
    if (at + stored > capacity_) {
        // At least doubling keeps repeated appends cheap. With 4090 of 4096 bytes used, a 100-byte
        // entry starts at 4096, needs 4196 and grows the buffer to 8192. Growth moves the buffer,
        // so pointers from earlier appends become invalid; entries therefore keep offsets.
        const size_t grown = std::max({at + stored, 2 * capacity_, size_t{4096}});
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
        if (used_) std::memcpy(bigger.get(), bytes_.get(), used_);
        bytes_ = std::move(bigger);
        capacity_ = grown;
    }
    entries_.push_back(entry{kind, length, static_cast<uint32_t>(at), static_cast<uint32_t>(stored)});
    used_ = at + stored;
    return bytes_.get() + at;
}

void frame_batch::append_copy(int32_t kind, const void* data, uint16_t length) {
    const size_t stored = std::max<size_t>(length, record_size(kind));
    uint8_t* dst = append(kind, length, stored);
    // Markers come through push_one with length 0, so data is not touched for them.
    if (length > 0) std::memcpy(dst, data, length);
    if (stored > length) std::memset(dst + length, 0, stored - length);
}

// ---- frame_queue ------------------------------------------------------------------------

void frame_queue::set_active(uint64_t request_id) {
    std::lock_guard<std::mutex> lk(mutex_);
    active_ = request_id;
}

bool frame_queue::wait_for_room_locked(lock& lk, size_t frames, size_t bytes) {
    // Remembered before sleeping: discard empties the queue, which also looks like room, and only
    // a changed epoch shows that the request ended.
    const uint64_t epoch = epoch_;
    // A batch larger than the limits still goes into an empty queue.
    auto full = [&] {
        return !batches_.empty() &&
               (frames_ + frames > limits_.max_packets || bytes_ + bytes > limits_.max_bytes);
    };
    if (!full()) return true;
    ++waiting_;
    // The consumer must be awake to drain the queue, or this thread would sleep on.
    if (consumer_waiting_) not_empty_.notify_one();
    not_full_.wait(lk, [&] { return epoch_ != epoch || !full(); });
    --waiting_;
    return epoch_ == epoch;
}

void frame_queue::queued_locked() {
    if (consumer_waiting_) not_empty_.notify_one();
}

frame_batch frame_queue::spare_locked() {
    if (spare_.empty()) return frame_batch{};
    frame_batch b = std::move(spare_.back());
    spare_.pop_back();
    return b;
}

bool frame_queue::push(frame_batch& b) {
    lock lk(mutex_);
    bool queued = false;
    if (!b.empty() && b.request_id != 0 && b.request_id == active_ &&
        wait_for_room_locked(lk, b.size(), b.bytes_used())) {
        // Counted before the move, while b still holds its contents.
        frames_ += b.size();
        bytes_ += b.bytes_used();
        batches_.push_back(std::move(b));
        // A moved-from batch keeps its old capacity_ and used_ without a buffer, so it must be
        // replaced before anyone appends to it.
        b = spare_locked();
        queued_locked();
        queued = true;
    }
    b.clear();
    return queued;
}

bool frame_queue::push_one(int32_t kind, uint64_t request_id, const void* data, uint16_t length) {
    lock lk(mutex_);
    if (request_id == 0 || request_id != active_) return false;
    const size_t stored = std::max<size_t>(length, record_size(kind));
    if (!wait_for_room_locked(lk, 1, stored)) return false;
    // The id test also keeps frames out of a wake-up batch, whose request_id stays 0.
    if (batches_.empty() || batches_.back().request_id != request_id || !batches_.back().has_room(stored)) {
        batches_.push_back(spare_locked());
        batches_.back().request_id = request_id;
    }
    frame_batch& b = batches_.back();
    const size_t before = b.bytes_used();
    b.append_copy(kind, data, length);
    ++frames_;
    // Counts alignment padding too, matching push: going from 13 used bytes, a 60-byte entry
    // starts at 16 and ends at 76, adding 63.
    bytes_ += b.bytes_used() - before;
    queued_locked();
    return true;
}

// Skips both the active_ and the room test, so it works after discard as well.
void frame_queue::push_wake() {
    std::lock_guard<std::mutex> lk(mutex_);
    frame_batch b = spare_locked();
    b.append_marker(packet_wake);
    batches_.push_back(std::move(b));
    ++frames_;
    not_empty_.notify_all();
}

bool frame_queue::pop(std::deque<frame_batch>& out, std::chrono::milliseconds wait) {
    lock lk(mutex_);
    if (batches_.empty()) {
        consumer_waiting_ = true;
        not_empty_.wait_for(lk, wait, [&] { return !batches_.empty(); });
        consumer_waiting_ = false;
        if (batches_.empty()) return false;
    }
    if (out.empty()) {
        // Swapping hands over the whole queue without moving single batches, keeping the lock
        // short.
        out.swap(batches_);
    } else {
        for (auto& b : batches_) out.push_back(std::move(b));
        batches_.clear();
    }
    frames_ = 0;
    bytes_ = 0;
    // Wakes all, since each waiter tests the room for its own batch size.
    if (waiting_ > 0) not_full_.notify_all();
    return true;
}

void frame_queue::keep_spare_locked(std::deque<frame_batch>& from) {
    while (!from.empty() && spare_.size() < max_spare) {
        // clear keeps the buffer, so a spare batch can be refilled without allocating.
        from.front().clear();
        spare_.push_back(std::move(from.front()));
        from.pop_front();
    }
}

void frame_queue::recycle(std::deque<frame_batch>& done) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        keep_spare_locked(done);
    }
    done.clear();  // beyond the spare ones: freed outside the queue's mutex
}

void frame_queue::discard() {
    std::deque<frame_batch> dropped;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        dropped.swap(batches_);
        keep_spare_locked(dropped);
        frames_ = 0;
        bytes_ = 0;
        active_ = 0;
        ++epoch_;
        not_full_.notify_all();
    }
    // The rest of `dropped` is freed here, outside the queue's mutex.
}

size_t frame_queue::size() const {
    std::lock_guard<std::mutex> lk(mutex_);
    // Markers and wake-ups count as entries here, not just frames.
    return frames_;
}

size_t frame_queue::waiting_pushers() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return waiting_;
}

}  // namespace qm_logger
