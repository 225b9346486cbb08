/*
 * Works out which part of the main viewport app windows may use and keeps each window inside it.
 * The launcher header reports its button rectangle, and the area starts below it unless an app was
 * launched directly. A fit record carries the last area and window rectangle between frames: the
 * fit call runs before the window begins, the note call while it is current, so user moves are
 * picked up.
 */
#include "gui_ui/app_window.h"

#include <algorithm>
#include <cmath>

namespace {
qm_gui_rect g_launcher_buttons{};  // GUI thread only
}

void qm_gui_set_launcher_buttons(const qm_gui_rect& buttons) { g_launcher_buttons = buttons; }

qm_gui_rect qm_gui_app_area(bool direct_launch) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    qm_gui_rect a{vp->WorkPos, ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y)};
    // Buttons ending at or above the area's top leave it unchanged. Otherwise the top moves down
    // to a whole pixel, at most to the area's bottom: 46.3 becomes 47.
    if (!direct_launch && g_launcher_buttons.max.y > a.min.y)
        a.min.y = std::min(std::ceil(g_launcher_buttons.max.y), a.max.y);
    return a;
}

namespace {
// Windows sit on whole pixels: a window that fills an area may differ from it by a fraction.
bool same_rect(const qm_gui_rect& a, const qm_gui_rect& b) {
    return std::fabs(a.min.x - b.min.x) < 1.0f && std::fabs(a.min.y - b.min.y) < 1.0f &&
           std::fabs(a.max.x - b.max.x) < 1.0f && std::fabs(a.max.y - b.max.y) < 1.0f;
}
}  // namespace

qm_gui_rect qm_gui_fit_app_rect(bool placed, const qm_gui_rect& old_area, const qm_gui_rect& area,
                                const qm_gui_rect& window) {
    // The whole area goes to a window not yet placed, and to one that filled the old area when
    // that area changed.
    if (!placed || (!same_rect(old_area, area) && same_rect(window, old_area))) return area;
    const float aw = area.max.x - area.min.x, ah = area.max.y - area.min.y;
    const float w = std::min(window.max.x - window.min.x, aw);
    const float h = std::min(window.max.y - window.min.y, ah);
    // The size was cut to the area first, so the upper bound cannot fall below the lower one,
    // which std::clamp requires.
    const float x = std::clamp(window.min.x, area.min.x, area.max.x - w);
    const float y = std::clamp(window.min.y, area.min.y, area.max.y - h);
    return {ImVec2(x, y), ImVec2(x + w, y + h)};
}

void qm_gui_fit_next_app_window(qm_gui_app_window_fit& fit, bool direct_launch, bool fill) {
    const qm_gui_rect area = qm_gui_app_area(direct_launch);
    if (!fit.placed && !fill) {
        fit.area = area;  // placed once its first frame is noted
        return;
    }
    const qm_gui_rect want = qm_gui_fit_app_rect(fit.placed, fit.area, area, fit.window);
    // Only a change is imposed, so the user's moves and resizes inside the area stay.
    if (!fit.placed || !same_rect(want, fit.window)) {
        ImGui::SetNextWindowPos(want.min, ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(want.max.x - want.min.x, want.max.y - want.min.y), ImGuiCond_Always);
        fit.window = want;
    }
    fit.placed = true;
    fit.area = area;
}

void qm_gui_note_app_window(qm_gui_app_window_fit& fit) {
    const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
    fit.window = {p, ImVec2(p.x + s.x, p.y + s.y)};
    fit.placed = true;
}
