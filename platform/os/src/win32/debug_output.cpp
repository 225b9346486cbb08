#include "qm_os/debug_output.h"

#include <windows.h>

#include <string>

namespace qm_os {

// The debugger's output (OutputDebugStringA takes a terminated string: one copy per line).
void write_debug_output(std::string_view text) {
    const std::string line(text);
    OutputDebugStringA(line.c_str());
}

}  // namespace qm_os
