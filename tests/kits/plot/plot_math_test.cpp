/*
 * Tests the arithmetic behind plots without any UI: choosing tick steps, placing and labelling
 * ticks, fitting a view to data, zooming and panning, and thinning long lines for drawing. Most
 * tests run a table of inputs and expected results, with degenerate input beside the ordinary
 * cases. The line tests share a helper that builds the mapping from data to screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qm_plot/plot_math.h"

namespace m = qm_plot::math;
using qm_plot::range;

namespace {

TEST(plot_math, nice_step) {
    struct c {
        double span;
        int target;
        double step;
    };
    // The step is 1, 2 or 5 times a power of ten, rounded up from span / target: 7 / 2 = 3.5 gives
    // 5, and 2.2 / 6, about 0.37, gives 0.5. Zero, negative and non-finite spans give 0, which
    // ticks() answers with an empty list.
    const c cases[] = {
        {10, 5, 2},    {1, 5, 0.2}, {9.99, 10, 1}, {0.003, 3, 0.001}, {7, 2, 5},        {2.2, 6, 0.5},
        {1e6, 4, 5e5}, {10, 1, 10}, {0, 5, 0},     {-1, 5, 0},        {INFINITY, 5, 0}, {NAN, 5, 0},
    };
    for (const c& k : cases)
        EXPECT_DOUBLE_EQ(m::nice_step(k.span, k.target), k.step) << k.span << "/" << k.target;
}

TEST(plot_math, ticks_at_multiples_of_the_step) {
    struct c {
        range r;
        double step;
        std::vector<double> want;
    };
    // Near 1e15 neighbouring doubles are 0.125 apart, so adding 1e-4 changes nothing and stepping
    // would not advance. A step of 1e-6 over 0 to 1 would mean about a million ticks.
    const c cases[] = {
        {{-1.1, 1.1}, 0.5, {-1, -0.5, 0, 0.5, 1}},
        {{0.05, 0.95}, 0.2, {0.2, 0.4, 0.6, 0.8}},
        {{-0.4995, 10.4895}, 2, {0, 2, 4, 6, 8, 10}},
        {{0.1, 0.2}, 1, {}},              // no round value inside
        {{1e15, 1e15 + 1e-3}, 1e-4, {}},  // step lost in the values' precision
        {{0, 1}, 1e-6, {}},               // more than the limit
        {{0, 1}, 0, {}},
        {{NAN, 1}, 0.1, {}},
    };
    for (const c& k : cases) {
        const auto t = m::ticks(k.r, k.step);
        // Fatal, because the loop below indexes want by the size of t.
        ASSERT_EQ(t.size(), k.want.size()) << k.r.min << ".." << k.r.max;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(t[i], k.want[i], 1e-12);
            // Negative zero compares equal to zero, so EXPECT_NEAR cannot catch it; the sign bit
            // is checked separately.
            if (k.want[i] == 0) {
                EXPECT_FALSE(std::signbit(t[i]));
            }
        }
    }
}

TEST(plot_math, tick_labels) {
    struct c {
        double v, step;
        const char* text;
    };
    // The step sets the number of decimals. Values that round to zero, such as -0.04 at step 0.1,
    // must lose their minus sign.
    const c cases[] = {
        {0.5, 0.5, "0.5"},   {2, 1, "2"},         {-1e-12, 0.1, "0.0"},
        {-0.04, 0.1, "0.0"}, {1e8, 1e7, "1e+08"}, {0.001, 0.001, "0.001"},
        {-2.5, 0.5, "-2.5"}, {120, 20, "120"},
    };
    for (const c& k : cases) EXPECT_EQ(m::tick_label(k.v, k.step), k.text) << k.v;
}

TEST(plot_math, fit_and_finite_extent) {
    // Only points with both coordinates finite count.
    const float mx[] = {NAN, 1.0f, INFINITY, -2.0f, 7.0f, 4.0f};
    // Pairs 0, 2 and 4 drop out, leaving (1, 1), (-2, -2) and (4, 0.5). Taking each array alone
    // would wrongly let in x = 7 and y = 6.
    const float my[] = {5.0f, 1.0f, 6.0f, -2.0f, -INFINITY, 0.5f};
    range rx, ry;
    ASSERT_TRUE(m::finite_extent(mx, my, 6, &rx, &ry));
    EXPECT_EQ(rx.min, -2.0);
    EXPECT_EQ(rx.max, 4.0);
    EXPECT_EQ(ry.min, -2.0);
    EXPECT_EQ(ry.max, 1.0);
    const double none_x[] = {NAN, 1};
    const double none_y[] = {1, INFINITY};
    // Both points have one finite coordinate, yet neither counts, so there is no extent. An empty
    // count and a null array give the same answer.
    EXPECT_FALSE(m::finite_extent(none_x, none_y, 2, &rx, &ry));
    EXPECT_FALSE(m::finite_extent(mx, my, 0, &rx, &ry));
    EXPECT_FALSE(m::finite_extent(static_cast<const float*>(nullptr), my, 3, &rx, &ry));

    struct c {
        range data, want;
    };
    // An ordinary range grows by 5 % on each side. A single value gets half a unit each way, or a
    // millionth of its size when that is larger: 1e9 gives 1e3. Invalid ranges fall back to 0..1.
    const c cases[] = {
        {{0, 10}, {-0.5, 10.5}},
        {{3, 3}, {2.5, 3.5}},  // one value: a unit-wide view around it
        {{1e9, 1e9}, {1e9 - 1e3, 1e9 + 1e3}},
        {{NAN, 1}, {0, 1}},
        {{2, 1}, {0, 1}},
    };
    for (const c& k : cases) {
        const range f = m::fit(k.data);
        EXPECT_DOUBLE_EQ(f.min, k.want.min) << k.data.min;
        EXPECT_DOUBLE_EQ(f.max, k.want.max) << k.data.max;
    }
}

TEST(plot_math, zoom_keeps_the_anchor_and_refuses_degenerate_views) {
    struct c {
        range r;
        double anchor, factor;
        range want;
    };
    // Each end moves to anchor + (end - anchor) * factor: about 10 with factor 2, the end 0
    // becomes 10 - 20 = -10. A refused zoom returns the range unchanged.
    const c cases[] = {
        {{0, 10}, 5, 0.5, {2.5, 7.5}},
        {{0, 10}, 0, 0.5, {0, 5}},
        {{0, 10}, 10, 2, {-10, 10}},
        {{0, 10}, 2, 0, {0, 10}},  // no factor
        {{0, 10}, NAN, 0.5, {0, 10}},
        {{1, 1 + 1e-11}, 1, 0.01, {1, 1 + 1e-11}},   // would fall below double resolution
        {{-1e299, 1e299}, 0, 100, {-1e299, 1e299}},  // would overflow
    };
    for (const c& k : cases) {
        const range z = m::zoom_about(k.r, k.anchor, k.factor);
        EXPECT_DOUBLE_EQ(z.min, k.want.min);
        EXPECT_DOUBLE_EQ(z.max, k.want.max);
    }
    const range p = m::pan({0, 10}, -3);
    EXPECT_DOUBLE_EQ(p.min, -3);
    EXPECT_DOUBLE_EQ(p.max, 7);
}

// Builds a mapping whose area starts at the screen origin. Screen y grows downwards, so y0 is the
// bottom edge and belongs to y_min. Both data spans must be non-zero.
m::screen_map map_for(double x_min, double x_max, double y_min, double y_max, double width, double height) {
    m::screen_map s{};
    s.x0 = 0;
    s.x_min = x_min;
    s.x_scale = width / (x_max - x_min);
    s.y0 = height;
    s.y_min = y_min;
    s.y_scale = height / (y_max - y_min);
    s.clip_left = 0;
    s.clip_right = width;
    return s;
}

TEST(plot_math, dense_line_reduces_to_pixel_columns_keeping_extremes) {
    const int n = 100000;
    std::vector<float> xs(n), ys(n);
    // The wave stays at or below 1.5, so the spike of 3 set below is the highest value and sits in
    // a single sample.
    for (int i = 0; i < n; ++i) {
        xs[i] = static_cast<float>(i) * 0.001f;
        ys[i] = std::sin(xs[i] * 37.0f) + ((i % 7 == 0) ? 0.5f : 0.0f);
    }
    ys[54321] = 3.0f;  // a spike the reduction must keep
    m::polyline_out out;
    m::reduce_line(xs.data(), ys.data(), n, map_for(0, 100, -4, 4, 600, 400), &out);
    ASSERT_EQ(out.starts.size(), 1u);
    const size_t points = out.xy.size() / 2;
    // At most four points for each of the 600 pixel columns and two more, so 2408 in place of
    // 100000.
    EXPECT_LE(points, 4u * 602u);
    float top = 1e9f;
    // xy holds x and y alternately, and the smallest screen y is the highest point. The spike
    // lands at 400 - 7 * 50 = 50.
    for (size_t i = 0; i < points; ++i) top = std::min(top, out.xy[2 * i + 1]);
    EXPECT_NEAR(top, 400.0f - (3.0f + 4.0f) * 50.0f, 0.01f);
    for (size_t i = 1; i < points; ++i) ASSERT_GE(out.xy[2 * i], out.xy[2 * (i - 1)]);
}

TEST(plot_math, non_finite_values_split_the_line_and_far_points_collapse) {
    const double xs[] = {0, 1, NAN, 3, 4, 5};
    const double ys[] = {0, 1, 2, INFINITY, 4, 5};
    m::polyline_out out;
    m::reduce_line(xs, ys, 6, map_for(0, 5, 0, 5, 500, 500), &out);
    // Samples 2 and 3 are dropped, leaving 0, 1 and 4, 5. The second piece starts at point 2;
    // starts counts points, not single coordinates.
    EXPECT_EQ(out.starts, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(out.xy.size() / 2, 4u);

    // A thousand points left of the view leave at most the four of one column.
    std::vector<double> fx(1002), fy(1002);
    for (int i = 0; i < 1000; ++i) {
        fx[i] = -1000.0 + i * 0.5;
        fy[i] = i % 2;
    }
    fx[1000] = 1;
    fy[1000] = 1;
    fx[1001] = 2;
    fy[1001] = 2;
    m::reduce_line(fx.data(), fy.data(), 1002, map_for(0, 5, 0, 5, 500, 500), &out);
    // Four for the crowd on the left plus the two visible points.
    EXPECT_LE(out.xy.size() / 2, 6u);

    // out still holds the previous result, so an empty xy shows that the call clears it even for
    // no input.
    m::reduce_line(xs, ys, 0, map_for(0, 5, 0, 5, 500, 500), &out);
    EXPECT_TRUE(out.xy.empty());
}

}  // namespace
