/*
 * Writes unbuffered to standard error's descriptor, resuming after partial or interrupted writes
 * until the text is out or a write fails.
 */
#include "qm_os/debug_output.h"

#include <unistd.h>

#include <cerrno>

namespace qm_os {

void write_debug_output(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace qm_os
