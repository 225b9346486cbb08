#pragma once
// The demo's sine plot: one set of points per process, shared by every demo window.

namespace qm_gui_demo_plot {

inline constexpr int point_count = 1000;

struct data {
    bool show = true;  // "Show plot"
    bool x_filled = false;
    float x[point_count];
    float y[point_count];
};

data& shared_data();

// y = sin((9 * slider + 1) * x) over x = 0.00, 0.01, ..., 9.99.
void compute(data& d, float slider_value);

// The plot's part of a demo window: the checkbox and, when on, the plot.
void draw(data& d, float slider_value);

}  // namespace qm_gui_demo_plot
