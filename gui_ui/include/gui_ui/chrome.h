#pragma once
// The launcher chrome: root window contents, start-up splash, and the drawing helpers they
// share. All of it runs on the GUI thread.
#include <imgui.h>

#include <cstddef>
#include <string>

class qmdev_gui_host;

// Contents of the launcher root window (called between its Begin and End).
void qm_gui_draw_root_window(qmdev_gui_host& host);

// One presented frame with the splash picture while the fonts load.
void qm_gui_show_startup_splash(qmdev_gui_host& host);

// Recolours the vertices [first_vertex, end of the list) with a gradient over `rect`:
// t = 0.35 * x-fraction + 0.65 * y-fraction, from colour a to colour b; vertex alpha is
// multiplied by the interpolated alpha.
void qm_gui_shade_gradient(ImDrawList* draw_list, int first_vertex, const ImVec2& rect_min,
                           const ImVec2& rect_max, const ImVec4& a, const ImVec4& b);

// Whether the launcher shows a category as expanded (process-wide; new names start expanded).
bool qm_gui_category_expanded(const std::string& category);
void qm_gui_set_category_expanded(const std::string& category, bool expanded);
