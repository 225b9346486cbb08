/*
 * Drives a plot with simulated mouse input and reads back the view it settles on. The drawing
 * function copies the axis ranges, the data position under the mouse and the pixel at the view's
 * centre into the fixture while the plot is open. Tests set the input, draw, and compare these
 * values with ones saved earlier. Because the values describe the last drawn frame, some tests
 * draw once more before checking.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit_frame.h"
#include "qm_plot/plot.h"
#include "qm_plot/plot_math.h"

namespace {

class plot_test : public ::testing::Test {
protected:
    // The x values run from 0 to 9.99, more than one full period, so the sine comes close to both
    // 1 and -1.
    plot_test() : ctx(qm_plot::create_context()) {
        for (int i = 0; i < 1000; ++i) {
            xs.push_back(i * 0.01f);
            ys.push_back(std::sin(xs.back()));
        }
    }
    ~plot_test() override { qm_plot::destroy_context(ctx); }

    // Draws the plot and notes its view and what the mouse is over.
    void draw() {
        ui.frame([&] { body(); });
    }
    void body() {
        {
            shown = qm_plot::begin_plot("Sine Wave###p", ImVec2(-1, 400));
            // When begin_plot() returns false the plot is not open, so end_plot() must not be
            // called.
            if (!shown) return;
            qm_plot::setup_axes("t", "sin(t)");
            qm_plot::plot_line("sin(t)", xs.data(), ys.data(), static_cast<int>(xs.size()));
            x = qm_plot::get_x_range();
            y = qm_plot::get_y_range();
            // The conversions depend on this plot's view, so they run before end_plot().
            qm_plot::from_pixels(ui.mouse, &mx, &my);
            centre = qm_plot::to_pixels((x.min + x.max) / 2, (y.min + y.max) / 2);
            qm_plot::end_plot();
        }
    }

    kit_frame ui;
    qm_plot::context* ctx;
    std::vector<float> xs, ys;
    bool shown = false;
    qm_plot::range x, y;
    double mx = 0, my = 0;
    ImVec2 centre;
};

TEST_F(plot_test, fits_the_data_when_first_shown_and_again_on_double_click) {
    draw();
    ASSERT_TRUE(shown);
    const qm_plot::range fx = qm_plot::math::fit({0, 9.99});
    EXPECT_NEAR(x.min, fx.min, 1e-5);
    EXPECT_NEAR(x.max, fx.max, 1e-5);
    EXPECT_LT(y.min, -0.99);
    EXPECT_GT(y.max, 0.99);
    const qm_plot::range fitted_x = x;

    ui.mouse = centre;
    ui.wheel = 3.0f;
    // The view must first differ from the fitted one, or the refit below would prove nothing.
    draw();
    draw();
    EXPECT_LT(x.max - x.min, fitted_x.max - fitted_x.min);
    // Double-click: two clicks inside the double-click time.
    for (int i = 0; i < 2; ++i) {
        // Press and release need a frame each, because Dear ImGui finds clicks by comparing the
        // button between frames.
        ui.left_down = true;
        draw();
        ui.left_down = false;
        draw();
    }
    draw();
    EXPECT_NEAR(x.min, fitted_x.min, 1e-5);
    EXPECT_NEAR(x.max, fitted_x.max, 1e-5);
}

TEST_F(plot_test, wheel_zooms_about_the_point_under_the_mouse) {
    draw();
    // Off centre on purpose: with the mouse at the centre, zooming about the centre would pass as
    // well.
    ui.mouse = centre + ImVec2(120, -60);
    draw();
    const double ax = mx, ay = my;
    const double w = x.max - x.min;
    ui.wheel = 1.0f;
    draw();
    draw();
    // One wheel notch leaves 0.85 of the width. The second draw adds no further zoom.
    EXPECT_NEAR(x.max - x.min, w * 0.85, w * 1e-6);
    EXPECT_NEAR(mx, ax, w * 1e-4);
    EXPECT_NEAR(my, ay, (y.max - y.min) * 1e-3);
}

TEST_F(plot_test, dragging_moves_the_grabbed_point_with_the_mouse) {
    draw();
    // A copy, because body() overwrites centre in every frame.
    const ImVec2 from = centre;
    ui.mouse = from;
    draw();
    const double gx = mx, gy = my;
    ui.drag(from, from + ImVec2(-150, 40), [&] { body(); });
    draw();
    // The data point that was under the mouse at the press must be under it again after the move.
    EXPECT_NEAR(mx, gx, (x.max - x.min) * 2e-3);
    EXPECT_NEAR(my, gy, (y.max - y.min) * 5e-3);
}

TEST_F(plot_test, bad_series_draw_what_is_valid) {
    std::vector<double> bx = {0, 1, NAN, 3, INFINITY, 5};
    std::vector<double> by = {1, NAN, 2, 3, 4, -INFINITY};
    std::vector<double> nx = {NAN, NAN}, ny = {1, 2};
    // Two frames are drawn and the checks read the ranges from the second.
    for (int i = 0; i < 2; ++i)
        ui.frame([&] {
            // Inside a lambda a failed ASSERT leaves just the lambda, which also skips end_plot()
            // for a plot that did not open.
            ASSERT_TRUE(qm_plot::begin_plot("bad", ImVec2(300, 200)));
            qm_plot::plot_line("empty", bx.data(), by.data(), 0);
            qm_plot::plot_line("null", static_cast<const double*>(nullptr), nullptr, 5);
            qm_plot::plot_line("no finite x", nx.data(), ny.data(), 2);
            qm_plot::plot_line("mixed", bx.data(), by.data(), 6);
            x = qm_plot::get_x_range();
            y = qm_plot::get_y_range();
            qm_plot::end_plot();
        });
    // Fitted to the finite points (0, 1) and (3, 3) only.
    EXPECT_NEAR(x.min, qm_plot::math::fit({0, 3}).min, 1e-12);
    // The x range is fitted to 0..3 and the y range to 1..3, so the 4 paired with an infinite x
    // does not count.
    EXPECT_NEAR(y.max, qm_plot::math::fit({1, 3}).max, 1e-12);
}

TEST_F(plot_test, a_legend_click_hides_a_series_from_drawing_and_fitting) {
    const float nx[] = {0, 1}, ny[] = {0, 1}, fx[] = {100, 101}, fy[] = {50, 60};
    ImVec2 corner;
    float line = 0;
    // Draws two series far apart, so the fitted x range shows whether the far one was included.
    auto two = [&] {
        if (!qm_plot::begin_plot("two", ImVec2(600, 400))) return;
        qm_plot::plot_line("near", nx, ny, 2);
        qm_plot::plot_line("far", fx, fy, 2);
        x = qm_plot::get_x_range();
        // The smallest x with the largest y is the top left corner of the plot area, from which
        // the legend is located.
        corner = qm_plot::to_pixels(x.min, qm_plot::get_y_range().max);
        line = ImGui::GetTextLineHeight();
        qm_plot::end_plot();
    };
    ui.frame(two);
    ui.frame(two);
    EXPECT_GT(x.max, 100.0);
    const qm_plot::range before = x;
    // Second legend row: the box starts 8 px inside the area, rows 4 px below its top.
    const ImVec2 far_row(corner.x + 30, corner.y + 12 + (line + 2) * 1.5f);
    // The offset 12 is the 8 px and 4 px together. Rows are line + 2 high, so one and a half rows
    // down is the middle of the second.
    ui.click(far_row, two);
    EXPECT_DOUBLE_EQ(x.min, before.min) << "a legend click does not pan";
    EXPECT_DOUBLE_EQ(x.max, before.max);

    // A spot well away from the legend, so the clicks reach the plot area.
    const ImVec2 empty(corner.x + 400, corner.y + 300);
    for (int i = 0; i < 2; ++i) ui.click(empty, two);  // double-click: refit
    ui.frame(two);
    EXPECT_NEAR(x.max, qm_plot::math::fit({0, 1}).max, 1e-9) << "the hidden series is left out of the fit";
}

TEST_F(plot_test, a_plot_out_of_view_does_not_begin) {
    ui.frame([&] {
        // Puts the plot far below the visible part of the window.
        ImGui::SetCursorPosY(5000);
        shown = qm_plot::begin_plot("far", ImVec2(300, 200));
        if (shown) qm_plot::end_plot();
    });
    EXPECT_FALSE(shown);
    // Having no current context is the other reason for begin_plot() to return false. The
    // fixture's context is set again at the end.
    qm_plot::set_current_context(nullptr);
    ui.frame([&] { shown = qm_plot::begin_plot("none"); });
    EXPECT_FALSE(shown);
    qm_plot::set_current_context(ctx);
}

}  // namespace
