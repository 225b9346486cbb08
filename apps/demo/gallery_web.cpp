// The gallery's Web page and its browser launch.
#include "gallery_web.h"

#include <imgui.h>

#include "gallery_state.h"
#include "gallery_widgets.h"

namespace {

// The shared status holds a bare pointer, so it must point at text that lasts, such as these
// literals.
constexpr const char* k_launched = "Browser launch requested";
constexpr const char* k_failed = "Open failed or URL rejected";

}  // namespace

bool qm_gui_ext_url_accepted(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

qm_gui_ext_browser_opener::qm_gui_ext_browser_opener(std::chrono::milliseconds limit) : limit_(limit) {}

// One launch at a time. The clock and the running flag are set only after a successful start, so a
// refused call leaves nothing for poll to report.
bool qm_gui_ext_browser_opener::open(const std::string& url) {
    if (running_ || !qm_gui_ext_url_accepted(url)) return false;
    if (!opener_.start(url)) return false;
    started_ = std::chrono::steady_clock::now();
    running_ = true;
    return true;
}

// Empty means idle or still waiting. A result is handed out once, because running_ is cleared with
// it. The outcome is tested before the time limit, so one that is ready still counts after the
// limit has passed.
std::optional<bool> qm_gui_ext_browser_opener::poll() {
    if (!running_) return std::nullopt;
    if (const auto outcome = opener_.poll()) {
        running_ = false;
        return *outcome;
    }
    if (std::chrono::steady_clock::now() - started_ < limit_) return std::nullopt;
    opener_.stop();
    running_ = false;
    return false;
}

void qm_gui_ext_draw_web_page() {
    static qm_gui_ext_browser_opener opener;
    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    ImGui::InputText("URL###qm_gui_ext_web_url", st.web_url, sizeof st.web_url);
    if (ImGui::Button("Open in browser###qm_gui_ext_open_browser") && !opener.busy()) {
        if (!opener.open(st.web_url)) st.web_status = k_failed;
    }
    // Polled on each draw of this page, so a launch is neither reported nor timed out while no
    // window shows it.
    if (const auto done = opener.poll()) st.web_status = *done ? k_launched : k_failed;
    ImGui::TextUnformatted(st.web_status);

    qm_gui_ext_separator_text("Native WebView");
    ImGui::TextWrapped(
        "webview source is staged but disabled by default. Enable QMDEV_GUI_ENABLE_EXT_WEBVIEW only after "
        "WebView2 or "
        "WebKitGTK is available.");
    ImGui::BulletText("HTTP/WebSocket data sync should stay separate from ImGui draw-data remoting.");
    ImGui::BulletText(
        "For an embedded Linux web service, external browser access is usually the first path to verify.");
}
