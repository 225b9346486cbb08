#include "qm_os/url_opener.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

namespace qm_os {

bool url_opener::start(const std::string& url) {
    // Values above 32 mean the shell handed the URL to its handler.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    outcome_ = result > 32;
    return true;
}

std::optional<bool> url_opener::poll() { return std::exchange(outcome_, std::nullopt); }

void url_opener::stop() { outcome_.reset(); }

}  // namespace qm_os
