#pragma once
// The arithmetic behind the plots: tick choice, fitting, zoom and pan, and the reduction of a
// dense line to what pixel columns can show.
#include <cstddef>
#include <string>
#include <vector>

#include "qm_plot/plot.h"

namespace qm_plot::math {

// A round step (1, 2 or 5 times a power of ten) giving about `target` intervals over `span`;
// 0 when span is not positive and finite.
double nice_step(double span, int target);

// Tick values of [r.min, r.max] at multiples of `step`; empty when there would be more than
// `limit` or the step is lost in the values' precision.
std::vector<double> ticks(range r, double step, size_t limit = 200);

// Label of a tick value, with the decimals `step` needs ("-0" never appears).
std::string tick_label(double value, double step);

// Decimals that show a value to the precision of `step`, 0..12.
int decimals_for(double step);

// Extent of the points whose coordinates are both finite; false when there is none.
template <typename T>
bool finite_extent(const T* xs, const T* ys, int count, range* x, range* y);

// The view that shows [lo, hi] with a margin of `pad` (a fraction of its width) each side; a
// single value gets a unit-wide view around it.
range fit(range data, double pad = 0.05);

// Zoom by `factor` (< 1 zooms in) keeping `anchor` at the same place; the width stays within
// sane limits for doubles.
range zoom_about(range r, double anchor, double factor);

// Shift by `delta` data units.
range pan(range r, double delta);

// One polyline of screen points, reduced for columns of one pixel: per column where x
// increases its first, lowest, highest and last point. Point i maps to
// (x_px(xs[i]), y_px(ys[i])); a non-finite value ends the current polyline.
struct screen_map {
    double x0, x_scale;  // px = x0 + (x - x_min) * x_scale
    double x_min;
    double y0, y_scale;  // py = y0 - (y - y_min) * y_scale
    double y_min;
    double clip_left, clip_right;  // screen columns that can show anything
};
struct polyline_out {
    std::vector<float> xy;       // x, y pairs of every polyline, one after the other
    std::vector<size_t> starts;  // index in points (pairs) where each polyline begins
};
template <typename T>
void reduce_line(const T* xs, const T* ys, int count, const screen_map& map, polyline_out* out);

}  // namespace qm_plot::math
