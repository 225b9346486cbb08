/*
 * Fills and draws a sine curve whose frequency follows the slider. The x values are computed once,
 * the y values on each draw with the plot switched on, so windows sharing the data each plot their
 * own slider's curve.
 */
#include "demo_plot.h"

#include <imgui.h>

#include <cmath>

#include "qm_plot/plot.h"

namespace qm_gui_demo_plot {

data& shared_data() {
    static data d;
    return d;
}

void compute(data& d, float slider_value) {
    if (!d.x_filled) {
        for (int i = 0; i < point_count; ++i) d.x[i] = static_cast<float>(i) * 0.01f;
        d.x_filled = true;
    }
    // Slider 0 gives k = 1, 0.5 gives 5.5 and 1 gives 10.
    const float k = 9.0f * slider_value + 1.0f;
    for (int i = 0; i < point_count; ++i) d.y[i] = std::sin(k * d.x[i]);
}

void draw(data& d, float slider_value) {
    ImGui::TextUnformatted("ImPlot");
    ImGui::Checkbox("Show plot###qm_gui_demo_implot", &d.show);
    if (!d.show) return;
    compute(d, slider_value);
    if (qm_plot::begin_plot("Sine Wave###qm_gui_demo_implot_plot", ImVec2(-1, 260))) {
        qm_plot::setup_axes("t", "sin(t)");
        qm_plot::plot_line("sin(t)", d.x, d.y, point_count);
        qm_plot::end_plot();
    }
}

}  // namespace qm_gui_demo_plot
