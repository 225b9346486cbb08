#pragma once
// The debugger's output channel: standard error here.
#include <string_view>

namespace qm_os {

// Writes `text` whole (one system call where the system allows), so that lines from several
// threads do not interleave.
void write_debug_output(std::string_view text);

}  // namespace qm_os
