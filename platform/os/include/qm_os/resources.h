#pragma once
// What this process uses and may use.
#include <cstdint>

namespace qm_os {

// Processor time this process used so far, all threads together.
double process_cpu_seconds();

// Bytes this process holds allocated on its heap right now, without what the allocator keeps
// free for reuse; 0 when the system cannot tell (a sanitizer's allocator, for one).
uint64_t heap_bytes_in_use();

// While it lives, writes that would make a file longer than `bytes` fail with an error, as on
// a full disk, instead of ending the process; the previous limit returns with its end.
class scoped_file_size_limit {
public:
    explicit scoped_file_size_limit(uint64_t bytes);
    ~scoped_file_size_limit();
    scoped_file_size_limit(const scoped_file_size_limit&) = delete;
    scoped_file_size_limit& operator=(const scoped_file_size_limit&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
    bool handler_saved_ = false;
    uint64_t previous_soft_ = 0;
    uint64_t previous_hard_ = 0;
    void (*previous_handler_)(int) = nullptr;
};

}  // namespace qm_os
