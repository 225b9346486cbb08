#pragma once
// 2-D line plots drawn with Dear ImGui.
//
//     if (qm_plot::begin_plot("Sine###sine", ImVec2(-1, 260))) {
//         qm_plot::setup_axes("t", "sin(t)");
//         qm_plot::plot_line("sin(t)", xs, ys, count);
//         qm_plot::end_plot();
//     }
//
// The axes fit the data the first time a plot is shown and again on a double-click; dragging
// with the left button pans, the wheel zooms about the mouse. Ticks sit at round values, with
// a grid, a legend entry per series (a click on it hides or shows the series) and a readout of
// the coordinates under the mouse.
// Non-finite points break the line; empty series draw nothing. Each plot keeps its view (by
// id) in the current context. GUI thread only.
#include <imgui.h>

namespace qm_plot {

struct context;

// A context holds the views of every plot; one is current per thread of drawing.
context* create_context();                     // becomes current when none is
void destroy_context(context* ctx = nullptr);  // null: the current one
context* get_current_context();
void set_current_context(context* ctx);

enum plot_flags_ : int {
    plot_flags_none = 0,
    plot_flags_no_legend = 1 << 0,
    plot_flags_no_readout = 1 << 1,  // no coordinates under the mouse
    plot_flags_no_inputs = 1 << 2,   // no pan, zoom or fit by the user
};
using plot_flags = int;

// Visible range of one axis.
struct range {
    double min = 0.0;
    double max = 1.0;
};

// Begins a plot. `title_id` follows Dear ImGui's label rules: the text before "##" is shown,
// "###" makes the id independent of the text. size: <= 0 takes the available width, 0 height
// a default. False when the plot is not visible (clipped, window collapsed, no context): then
// draw nothing more and do not call end_plot.
bool begin_plot(const char* title_id, const ImVec2& size = ImVec2(-1, 0), plot_flags flags = 0);
// Axis labels (null or "" for none); before the first series.
void setup_axes(const char* x_label, const char* y_label);
// Sets the view; `always` false applies it only the first time the plot is shown.
void setup_axes_limits(range x, range y, bool always = false);
// A line through (xs[i], ys[i]).
void plot_line(const char* label_id, const float* xs, const float* ys, int count);
void plot_line(const char* label_id, const double* xs, const double* ys, int count);
void end_plot();

// The current plot's view (inside begin_plot/end_plot), and whether the mouse is over its area.
range get_x_range();
range get_y_range();
bool is_plot_hovered();
// Screen position of a data point of the current plot, and the data point at a position.
ImVec2 to_pixels(double x, double y);
void from_pixels(ImVec2 p, double* x, double* y);

}  // namespace qm_plot
