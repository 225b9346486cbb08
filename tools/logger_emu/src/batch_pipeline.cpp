/*
 * Worker threads fill a ring of slots with encoded batches, and next() hands them to one consumer
 * in index order. The mutex guards the slot marks, the hand-out counters and the stop flag, while
 * the batch bytes are written outside it by the slot's current owner. Workers and consumer wait on
 * the same condition variable, hence notify_all throughout.
 */
#include "batch_pipeline.h"

#include <algorithm>

#include "qmdev_wire.h"
#include "qm_os/process.h"

namespace qm_emu {

namespace w = qmdev_wire;

constexpr size_t message_body_target = 256 * 1024;

batch_pipeline::batch_pipeline(const file_recipe& recipe, uint64_t end, uint32_t per_batch, unsigned workers)
    : recipe_(recipe),
      end_(std::min<uint64_t>(end, recipe.frames)),
      per_batch_(std::max<uint32_t>(per_batch, 1)),
      workers_(std::max(workers, 1u)) {
    // Rounds up: 1000 frames at 300 a batch make 4. With no frames there are no batches, and
    // next() returns null at once.
    batches_ = (end_ + per_batch_ - 1) / per_batch_;
    // Sized before the threads start and not resized later, since workers keep references into it.
    slots_.resize(size_t(workers_) * 2);
    for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this, i] { work(i); });
}

batch_pipeline::~batch_pipeline() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Set under the lock, so a thread between its test and its sleep cannot miss the wake-up.
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void batch_pipeline::generate(uint64_t index, batch& out) {
    const uint64_t first = index * per_batch_;
    const uint64_t last = std::min<uint64_t>(end_, first + per_batch_);
    frame_generator gen(recipe_, uint32_t(first));
    if (out.bytes.size() < w::header_size + 4 + message_body_target + w::max_record_size)
        out.bytes.resize(w::header_size + 4 + message_body_target + w::max_record_size);
    size_t pos = 0;
    out.frames = 0;
    while (gen.position() < last) {
        // One message: header, count, records up to the body target.
        if (out.bytes.size() - pos < w::header_size + 4 + message_body_target + w::max_record_size)
            out.bytes.resize(std::max(out.bytes.size() * 2,
                                      pos + w::header_size + 4 + message_body_target + w::max_record_size));
        const size_t msg = pos;
        pos += w::header_size + 4;
        uint32_t count = 0;
        // The size is tested before a record is added, so a message can pass the target by one
        // record; the buffer has room for that.
        while (gen.position() < last && pos - msg < w::header_size + 4 + message_body_target) {
            pos += gen.encode_next(out.bytes.data() + pos);
            ++count;
        }
        // Written last, because length and count are known only now.
        w::write_header(out.bytes.data() + msg, w::k_frames, uint32_t(pos - msg - w::header_size));
        w::wr32(out.bytes.data() + msg + w::header_size, count);
        out.frames += count;
    }
    out.length = pos;
}

void batch_pipeline::work(unsigned wi) {
    qm_os::set_thread_name("emu-generate");
    // Fixed strides need no shared counter: of 3 workers, worker 1 takes 1, 4, 7.
    for (uint64_t index = wi; index < batches_; index += workers_) {
        slot& s = slots_[index % slots_.size()];
        {
            // With 4 slots, handed_ 3 and batch 2 still held, indexes below 6 may run; batch 6
            // would overwrite slot 2.
            std::unique_lock<std::mutex> lk(mu_);
            // The slot is free once every batch before it in the ring has been handed out and released.
            cv_.wait(lk, [&] { return stop_ || index < handed_ - (holding_ ? 1 : 0) + slots_.size(); });
            if (stop_) return;
        }
        generate(index, s.b);  // the slot is ours alone until it is marked ready
        {
            std::lock_guard<std::mutex> lk(mu_);
            s.index = index;
            s.ready = true;
        }
        cv_.notify_all();
    }
}

const batch_pipeline::batch* batch_pipeline::next() {
    std::unique_lock<std::mutex> lk(mu_);
    // Asking for the next batch is what releases the previous one.
    if (holding_) {
        slots_[(handed_ - 1) % slots_.size()].ready = false;
        holding_ = false;
        cv_.notify_all();
    }
    if (handed_ >= batches_) return nullptr;
    slot& s = slots_[handed_ % slots_.size()];
    cv_.wait(lk, [&] { return stop_ || (s.ready && s.index == handed_); });
    if (stop_) return nullptr;
    ++handed_;
    holding_ = true;
    return &s.b;
}

}  // namespace qm_emu
