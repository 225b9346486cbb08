#pragma once
// Keeps an app's window inside the part of the OS window that is the app's: the client area,
// and below the launcher's own window buttons while the launcher chrome is shown, so that an
// app's close button never lies over the launcher's (a double click would end the program).
#include <imgui.h>

struct qm_gui_rect {
    ImVec2 min;
    ImVec2 max;
    bool operator==(const qm_gui_rect& o) const {
        return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
    }
};

// Set by the launcher chrome each frame it draws its window buttons (screen coordinates).
void qm_gui_set_launcher_buttons(const qm_gui_rect& buttons);

// The area an app window may cover: the main viewport's work area, from below the launcher's
// window buttons on unless the app was launched alone.
qm_gui_rect qm_gui_app_area(bool direct_launch);

// Where an app window goes. The first time it fills `area`. When the area changed, a window
// that filled the old one fills the new one; any other window keeps its size where it fits and
// is moved (and shrunk only if it must) to lie inside.
qm_gui_rect qm_gui_fit_app_rect(bool placed, const qm_gui_rect& old_area, const qm_gui_rect& area,
                                const qm_gui_rect& window);

// Per-window memory of the fit, and the two calls around the window's Begin.
struct qm_gui_app_window_fit {
    bool placed = false;
    qm_gui_rect area{};
    qm_gui_rect window{};
};
// `fill`: the window starts filling the area; otherwise it keeps the place and size it opens
// with, and is only kept inside from its second frame on.
void qm_gui_fit_next_app_window(qm_gui_app_window_fit& fit, bool direct_launch, bool fill = true);
// Inside the window, after its Begin: what the user's moves and resizes made of it.
void qm_gui_note_app_window(qm_gui_app_window_fit& fit);
