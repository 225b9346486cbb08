#pragma once
// Where the running program lives.
#include <filesystem>

namespace qm_os {

// Full path of the running executable, or empty when the system cannot tell.
std::filesystem::path executable_path();

// Directory of the running executable, or empty when the system cannot tell.
std::filesystem::path executable_dir();

}  // namespace qm_os
