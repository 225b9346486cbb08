#pragma once
// What the export worker's queue carries and the queue itself: the frame kinds, the queued
// copy of an Ethernet frame (CAN, LIN and GPS frames travel in the device library's own record
// layouts), the batches frames travel in and the bounded FIFO between the device threads and
// the worker.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qmdev_base.h"

namespace qm_logger {

enum frame_kind : int32_t { frame_can = 1, frame_lin = 2, frame_gps = 3, frame_eth = 4 };

// Queue entries that carry no frame, beside the frame kinds.
inline constexpr int32_t packet_wake = 0;
inline constexpr int32_t packet_end = 5;
inline constexpr int32_t packet_end_error = 6;  // the device ended the replay with an error
inline constexpr int32_t packet_link_lost = 7;  // the connection to the device is gone

inline constexpr size_t eth_frame_max_bytes = 1612;

#pragma pack(push, 1)
struct eth_frame_record {
    uint8_t head[16];       // descriptor bytes 0-15 (timestamp at 8)
    uint64_t zero_pointer;  // the frame pointer is not kept
    uint8_t tail[8];        // descriptor bytes 24-31
    uint16_t length;        // min(frame length, 1612)
    uint8_t data[eth_frame_max_bytes];
    uint16_t zero_end;
};
#pragma pack(pop)
inline constexpr size_t eth_record_size = sizeof(eth_frame_record);
inline constexpr size_t eth_time_offset = 8;
inline constexpr size_t eth_length_offset = offsetof(eth_frame_record, length);
inline constexpr size_t eth_data_offset = offsetof(eth_frame_record, data);
static_assert(eth_record_size == 1648);
static_assert(eth_length_offset == 32);
static_assert(eth_data_offset == 34);

// Builds the queued copy of one Ethernet frame; the frame bytes are cut to 1612.
void build_eth_frame_record(const eth_frame_event& ev, eth_frame_record* out);
// Writes the record only up to its last frame byte (eth_data_offset + the length it returns).
size_t build_eth_record_head(const eth_frame_event& ev, uint8_t* out);

// Size of the record a frame kind names (0 for the other entries).
size_t record_size(int32_t kind);

// Frames of one request, handed over together: their headers and their bytes in one buffer
// that is kept for the next batch. Readers take no more than the `stored` bytes of an entry:
// some copies end where what the writers read of them ends.
class frame_batch {
public:
    struct entry {
        int32_t kind;
        uint16_t length;  // as delivered
        uint32_t offset;  // of its bytes
        uint32_t stored;  // bytes kept
    };
    // A batch is handed on when it holds this many frames or bytes.
    static constexpr size_t max_frames = 1024;
    static constexpr size_t max_bytes = 128u << 10;

    uint64_t request_id = 0;

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    size_t bytes_used() const { return used_; }
    bool has_room(size_t stored) const {
        return entries_.empty() || (entries_.size() < max_frames && used_ + stored <= max_bytes);
    }
    const entry& operator[](size_t i) const { return entries_[i]; }
    const uint8_t* bytes_of(const entry& e) const { return bytes_.get() + e.offset; }

    // Room for the bytes of one more entry, which the caller fills.
    uint8_t* append(int32_t kind, uint16_t length, size_t stored);
    // A copy of `length` bytes, zero-filled to the record size of its kind, so a short delivery
    // never makes a writer read past it.
    void append_copy(int32_t kind, const void* data, uint16_t length);
    // An entry without bytes (end of data, lost link, wake-up).
    void append_marker(int32_t kind) { append(kind, 0, 0); }
    // Forgets the entries and keeps the memory.
    void clear() {
        entries_.clear();
        used_ = 0;
        request_id = 0;
    }

private:
    std::vector<entry> entries_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// FIFO between the device callbacks and the worker thread. It is bounded: a full queue makes
// the delivering thread wait (the device link then slows the device down). Only frames of
// the request currently accepted wait; discard() releases every waiting thread at once.
struct frame_queue_limits {
    size_t max_packets = 16384;
    size_t max_bytes = 4u << 20;  // frame bytes
};

class frame_queue {
public:
    using limits = frame_queue_limits;

    explicit frame_queue(limits l = limits{}) : limits_(l) {}

    // Batches with another request id are refused from now on; 0 refuses all.
    void set_active(uint64_t request_id);
    // Appends the batch and wakes the worker; waits while full. False when the batch was
    // refused or its request ended while it waited. `b` comes back empty either way, with
    // the memory of a used batch when one is spare.
    bool push(frame_batch& b);
    // One entry on its own (a frame, the end of data or a lost link), appended to the last
    // queued batch of its request when that has room.
    bool push_one(int32_t kind, uint64_t request_id, const void* data, uint16_t length);
    // Never waits and is never refused: the wake-up at destruction.
    void push_wake();
    // Waits at most `wait` for batches and moves all queued ones into `out` (appended).
    bool pop(std::deque<frame_batch>& out, std::chrono::milliseconds wait);
    // Handed back by the worker once written: their memory serves the next batches.
    void recycle(std::deque<frame_batch>& done);
    // Drops every queued batch, refuses further ones until set_active, releases waiters.
    void discard();
    // Queued entries.
    size_t size() const;
    // Number of threads waiting in push (for tests).
    size_t waiting_pushers() const;

private:
    using lock = std::unique_lock<std::mutex>;
    // Waits for room for `frames` entries of `bytes`; false when the request ended meanwhile.
    bool wait_for_room_locked(lock& lk, size_t frames, size_t bytes);
    void queued_locked();
    frame_batch spare_locked();
    void keep_spare_locked(std::deque<frame_batch>& from);
    static constexpr size_t max_spare = 64;

    limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<frame_batch> batches_;
    std::vector<frame_batch> spare_;
    size_t frames_ = 0;
    size_t bytes_ = 0;
    uint64_t active_ = 0;
    uint64_t epoch_ = 0;  // advanced by discard, so a waiter knows its request ended
    size_t waiting_ = 0;
    bool consumer_waiting_ = false;
};

}  // namespace qm_logger
