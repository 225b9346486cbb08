#pragma once
// Opens a URL with the system's URL opener, the URL as its one argument, never through a
// shell. POSIX: xdg-open (found in PATH) as a child whose exit tells the outcome; Windows:
// ShellExecuteA "open", whose outcome is known at once.
#include <optional>
#include <string>

#include "qm_os/process.h"

namespace qm_os {

class url_opener {
public:
    // False when nothing could be started.
    bool start(const std::string& url);
    // The outcome once known (true: the opener succeeded); nullopt while it runs or when idle.
    std::optional<bool> poll();
    // Gives up on an opener still running (ends it where it is a process of its own).
    void stop();

private:
    child_process child_;
    std::optional<bool> outcome_;
};

}  // namespace qm_os
