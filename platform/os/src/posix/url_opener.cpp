/*
 * Runs xdg-open as a child process and reads its exit code 0 as success.
 */
#include "qm_os/url_opener.h"

namespace qm_os {

bool url_opener::start(const std::string& url) {
    spawn_options options;
    options.search_path = true;
    // A used child_process refuses another start; this assignment also ends an opener still
    // running.
    child_ = child_process();
    outcome_.reset();
    return child_.start({"xdg-open", url}, options);
}

std::optional<bool> url_opener::poll() {
    if (const auto status = child_.poll()) return status->success();
    return std::nullopt;
}

void url_opener::stop() { child_.kill(); }

}  // namespace qm_os
