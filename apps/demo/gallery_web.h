#pragma once
// Opening a URL in the system browser for the gallery's Web page: only an exact "http://" or
// "https://" prefix is passed on, to the system's URL opener as its one argument (no shell).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qm_os/url_opener.h"

bool qm_gui_ext_url_accepted(std::string_view url);

class qm_gui_ext_browser_opener {
public:
    // The opener is given this long to finish; the GUI never waits for it.
    explicit qm_gui_ext_browser_opener(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    // Starts the opener for an accepted URL; false when the URL is refused or nothing started.
    bool open(const std::string& url);
    bool busy() const { return running_; }
    // Without waiting: once the opener ended, true when it exited 0 and false otherwise or
    // when it ran past the limit (it is then ended); nullopt while it runs or when idle.
    std::optional<bool> poll();

private:
    std::chrono::milliseconds limit_;
    qm_os::url_opener opener_;
    std::chrono::steady_clock::time_point started_{};
    bool running_ = false;
};

// The Web page (GUI thread).
void qm_gui_ext_draw_web_page();
