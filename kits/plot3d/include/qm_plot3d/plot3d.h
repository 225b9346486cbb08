#pragma once
// 3-D plot kit: line and scatter series of (x, y, z) points inside a box with axes and ticks,
// rotated by a left drag, zoomed by the wheel, reset by a double click. A context holds every
// plot's view; the GUI thread creates it once.
//
//     if (begin_plot("Helix", ImVec2(-1, 280))) { plot_line("a", xs, ys, zs, n); end_plot(); }
#include <imgui.h>

#include <string>

namespace qm_plot3d {

enum plot_flags : int {
    flag_none = 0,
    flag_no_title = 1 << 0,
    flag_no_legend = 1 << 1,
    flag_no_mouse = 1 << 2,  // no rotation or zoom
};

struct context;
context* create_context();                     // becomes current when none is
void destroy_context(context* ctx = nullptr);  // null: the current one
context* get_current_context();
void set_current_context(context* ctx);

// Size: a width or height of 0 or less takes the space left plus that amount (-1: all of it;
// a height of 0 takes 300 pixels). False when the plot is clipped or its window collapsed;
// end_plot must then not be called.
bool begin_plot(const char* title_id, const ImVec2& size = ImVec2(-1, 0), int flags = flag_none);
void end_plot();
void plot_line(const char* label, const float* xs, const float* ys, const float* zs, int count);
void plot_scatter(const char* label, const float* xs, const float* ys, const float* zs, int count);

// Colour of the n-th series in the default cycle.
ImU32 series_colour(int index);

// The view of a plot: rotation about the vertical axis (yaw) and the horizontal one (pitch),
// in radians, and the zoom factor.
struct view {
    float yaw = -0.7f;
    float pitch = 0.45f;
    float zoom = 1.0f;
};
// View of the plot with this title id in the current window of the current context, or by the
// plot's item id (the default view when unknown).
view get_view(const char* title_id);
view get_view(ImGuiID plot_id);

// Screen position of a point of the unit box (-0.5 .. 0.5 on each axis, z up) for a view
// drawn centred in `area`.
ImVec2 project(const view& v, float x, float y, float z, const ImVec2& area_min, const ImVec2& area_max);
// Depth of that point along the viewing direction (larger is nearer the viewer).
float depth(const view& v, float x, float y, float z);

}  // namespace qm_plot3d
