/*
 * Measures the CPU time of the process and the bytes in use on the C runtime heap.
 */
#include "qm_os/resources.h"

#include <windows.h>

#include <malloc.h>

namespace qm_os {

double process_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100 ns units in two 32-bit halves: 25,000,000 units give 2.5 seconds.
        return static_cast<double>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

uint64_t heap_bytes_in_use() {
    _HEAPINFO entry{};
    uint64_t used = 0;
    // Each call moves entry to the next block; the walk stops at the heap's end or at an error,
    // keeping the sum so far.
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
}

// Windows has no per-process file size limit: the limit is never active there.
scoped_file_size_limit::scoped_file_size_limit(uint64_t) {}
scoped_file_size_limit::~scoped_file_size_limit() = default;

}  // namespace qm_os
