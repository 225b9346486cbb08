/*
 * Reads processor time and heap use from the C library, and lowers the file size limit for the
 * lifetime of a scope object.
 */
#include "qm_os/resources.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

namespace qm_os {

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

uint64_t heap_bytes_in_use() {
    // uordblks counts blocks in use within the arenas, hblkhd those mapped separately with mmap.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<uint64_t>(m.uordblks) + static_cast<uint64_t>(m.hblkhd);
}

scoped_file_size_limit::scoped_file_size_limit(uint64_t bytes) {
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    previous_soft_ = old.rlim_cur;
    previous_hard_ = old.rlim_max;
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    handler_saved_ = true;
    rlimit small = old;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    small.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

scoped_file_size_limit::~scoped_file_size_limit() {
    // The limit returns before the signal handler, so no write meets the small limit with SIGXFSZ
    // active again.
    if (active_) {
        rlimit old{static_cast<rlim_t>(previous_soft_), static_cast<rlim_t>(previous_hard_)};
        setrlimit(RLIMIT_FSIZE, &old);
    }
    if (handler_saved_) signal(SIGXFSZ, previous_handler_);
}

}  // namespace qm_os
