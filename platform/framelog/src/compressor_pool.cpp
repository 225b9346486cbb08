/*
 * Compresses containers into their own output buffers, either on the calling thread or on pool
 * threads that share one queue. A submitted job is popped by a single worker, compressed without
 * the lock, then marked done under the mutex. Jobs can finish out of order, so the caller waits
 * for a particular one. The pool holds plain pointers, so jobs must outlive it.
 */
#include "compressor_pool.h"

#include <libdeflate.h>

#include "blf_layout.h"

namespace framelog_detail {
namespace {

// The largest compressed form of a full container.
size_t packed_capacity() {
    // Computed once. The same figure sizes each packed buffer and limits the compressor's output,
    // so the two cannot drift apart.
    static const size_t capacity = [] {
        libdeflate_compressor* c = libdeflate_alloc_compressor(kCompressionLevel);
        const size_t bound = libdeflate_zlib_compress_bound(c, kContainerPayload);
        libdeflate_free_compressor(c);
        return bound;
    }();
    return capacity;
}

// Zero when the compressor is missing or the output does not fit.
size_t compress_with(libdeflate_compressor* compressor, const container_job& job) {
    return compressor ? libdeflate_zlib_compress(compressor, job.raw.get(), job.raw_size, job.packed.get(),
                                                 packed_capacity())
                      : 0;
}

}  // namespace

void compress_here(container_job& job) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
    job.packed_size = compress_with(compressor, job);
    libdeflate_free_compressor(compressor);
    job.failed = job.packed_size == 0;
    job.done.store(true, std::memory_order_release);
}

// Left uninitialised: the writer fills every byte it hands over, the compressor every byte
// it reports.
container_job::container_job()
    : raw(new uint8_t[kContainerPayload]), packed(new uint8_t[packed_capacity()]) {}

compressor_pool::compressor_pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

compressor_pool::~compressor_pool() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set under the mutex so that no worker can miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void compressor_pool::submit(container_job* job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        // A recycled job still carries true from its last use, which would make is_done report it
        // finished too early.
        job->done.store(false, std::memory_order_relaxed);
        queue_.push_back(job);
    }
    work_cv_.notify_one();
}

void compressor_pool::wait(container_job* job) {
    if (is_done(job)) return;
    std::unique_lock<std::mutex> lock(m_);
    // A single pointer, so only one thread may wait at a time.
    awaited_ = job;
    done_cv_.wait(lock, [job] { return is_done(job); });
    awaited_ = nullptr;
}

void compressor_pool::run() {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Reached with an empty queue only when stopping, so jobs already queued are compressed
        // before the thread ends.
        if (queue_.empty()) break;
        container_job* job = queue_.front();
        queue_.pop_front();
        lock.unlock();
        job->packed_size = compress_with(compressor, *job);
        lock.lock();
        job->failed = job->packed_size == 0;
        // The release store comes last, so a reader that sees done also sees packed_size and
        // failed.
        job->done.store(true, std::memory_order_release);
        if (awaited_ == job) {
            // Woken after the unlock, the writer does not block on the mutex at once.
            lock.unlock();
            done_cv_.notify_one();
            lock.lock();
        }
    }
    libdeflate_free_compressor(compressor);
}

}  // namespace framelog_detail
