// Diagnostic lines of the logger workbench: "[qm_gui_logger] " + text, one string per line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm_logger {

// Receives every finished line, prefix and line end included.
using log_sink = std::function<void(std::string_view line)>;

// Writes "[qm_gui_logger] " + text + "\n" as one write to the current sink (standard error
// unless replaced). Safe to call from any thread.
void log_line(std::string_view text);

// Replaces the sink; an empty function restores standard error. Returns the previous sink
// (empty when it was standard error) so a caller can put it back.
log_sink set_log_sink(log_sink sink);

// Writes an already complete debug string (prefix and line end included) to the sink; for the
// two buttons that write their text directly.
void write_debug_string(std::string_view text);

}  // namespace qm_logger
