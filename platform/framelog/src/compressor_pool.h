// Compresses full containers on a few threads while the writer fills the next one. Each
// thread keeps one libdeflate compressor (zlib format, the file's level) for the life of the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framelog_detail {

// One container: its raw objects and, once done, their compressed form.
struct container_job {
    container_job();

    std::unique_ptr<uint8_t[]> raw;
    size_t raw_size = 0;
    std::unique_ptr<uint8_t[]> packed;
    size_t packed_size = 0;
    uint32_t objects = 0;
    uint64_t last_time_ns = 0;
    std::atomic<bool> done{false};  // set by the pool (under its mutex), polled by the writer
    bool failed = false;            // read once done is seen
};

// Compresses `job` on the calling thread and marks it done: for a file whose only container
// is its last, which is not worth starting threads for.
void compress_here(container_job& job);

class compressor_pool {
public:
    explicit compressor_pool(unsigned threads);
    ~compressor_pool();
    compressor_pool(const compressor_pool&) = delete;
    compressor_pool& operator=(const compressor_pool&) = delete;

    void submit(container_job* job);
    static bool is_done(const container_job* job) { return job->done.load(std::memory_order_acquire); }
    // Blocks until `job` is compressed; only this one wakes the waiting writer.
    void wait(container_job* job);

private:
    void run();

    std::mutex m_;
    std::condition_variable work_cv_, done_cv_;
    std::deque<container_job*> queue_;
    const container_job* awaited_ = nullptr;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace framelog_detail
