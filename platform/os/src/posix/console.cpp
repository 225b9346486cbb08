/*
 * Asks the system about standard error's own descriptor, so redirecting standard output changes
 * neither answer.
 */
#include "qm_os/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qm_os {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int stderr_columns() {
    winsize w{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
}

}  // namespace qm_os
