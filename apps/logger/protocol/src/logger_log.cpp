/*
 * Builds each line in full before taking the lock, then passes it to the replaceable sink or, with
 * none set, to debug output, so lines from different threads stay whole.
 */
#include "logger_log.h"

#include <mutex>

#include "qm_os/debug_output.h"

namespace qm_logger {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

log_sink& current_sink() {
    static log_sink sink;
    return sink;
}

}  // namespace

void write_debug_string(std::string_view text) {
    // The lock stays held while the sink runs, so a sink must not log or call set_log_sink itself.
    std::lock_guard<std::mutex> lock(sink_mutex());
    if (current_sink()) current_sink()(text);
    else qm_os::write_debug_output(text);
}

void log_line(std::string_view text) {
    std::string line;
    line.reserve(17 + text.size() + 1);
    line.append("[qm_gui_logger] ");
    line.append(text);
    line.push_back('\n');
    write_debug_string(line);
}

log_sink set_log_sink(log_sink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    log_sink previous = std::move(current_sink());
    current_sink() = std::move(sink);
    return previous;
}

}  // namespace qm_logger
