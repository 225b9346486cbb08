/*
 * Finds the program through the /proc/self/exe link; when that cannot be read, both functions
 * return an empty path.
 */
#include "qm_os/paths.h"

namespace qm_os {

std::filesystem::path executable_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe;
}

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

}  // namespace qm_os
