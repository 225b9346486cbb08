/*
 * Works out the numbers behind a plot's axes, view ranges and curves, without drawing. For an
 * axis, nice_step picks the spacing, ticks turns it into positions, and tick_label uses the same
 * step to choose the decimals. finite_extent gives raw data ranges that fit can widen, while
 * zoom_about and pan change an existing range and hand it back as it was if the result would be
 * unusable. reduce_line maps samples to pixels and thins them one pixel column at a time, with
 * flush writing each column out.
 */
#include "qm_plot/plot_math.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace qm_plot::math {

// Rounds the raw spacing up to 1, 2, 5 or 10 times a power of ten. A span of 11 with target 4
// gives 2.75, which becomes 5.
double nice_step(double span, int target) {
    if (!(span > 0.0) || !std::isfinite(span)) return 0.0;
    const double raw = span / std::max(1, target);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    double step = 10.0;
    if (norm <= 1.0) step = 1.0;
    else if (norm <= 2.0) step = 2.0;
    else if (norm <= 5.0) step = 5.0;
    return step * magnitude;
}

std::vector<double> ticks(range r, double step, size_t limit) {
    std::vector<double> out;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(r.min) || !std::isfinite(r.max)) return out;
    // A step below the values' own resolution would repeat ticks (or never reach the end).
    if (step < (std::fabs(r.min) + std::fabs(r.max)) * 1e-14) return out;
    const double first = std::ceil(r.min / step);
    const double last = std::floor(r.max / step);
    // The count is compared as a double before the cast, so a huge one cannot overflow size_t. Too
    // many ticks give an empty list, not a shortened one.
    if (!(last >= first) || last - first + 1.0 > static_cast<double>(limit)) return out;
    const auto n = static_cast<size_t>(last - first + 1.0);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Multiplying from a whole number keeps rounding errors from adding up along the axis. For
        // -0.05 to 1.05 with step 0.5 the multiples run from 0 to 2, giving 0, 0.5 and 1.
        double v = (first + static_cast<double>(i)) * step;
        if (std::fabs(v) < step * 1e-9) v = 0.0;
        out.push_back(v);
    }
    return out;
}

int decimals_for(double step) {
    if (!(step > 0.0) || !std::isfinite(step)) return 0;
    // A step of 0.05 gives 1.301, so 2 decimals. The small subtraction stops a power of ten from
    // gaining a decimal when log10 lands a hair off.
    const double d = std::ceil(-std::log10(step) - 1e-9);
    return static_cast<int>(std::clamp(d, 0.0, 12.0));
}

std::string tick_label(double value, double step) {
    if (std::fabs(value) < step * 1e-9) value = 0.0;
    char buf[64];
    if (std::fabs(value) >= 1e7) std::snprintf(buf, sizeof buf, "%.4g", value);
    else std::snprintf(buf, sizeof buf, "%.*f", decimals_for(step), value);
    std::string s = buf;
    // Rounding can still print a negative zero ("-0.0").
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

template <typename T>
bool finite_extent(const T* xs, const T* ys, int count, range* x, range* y) {
    if (!xs || !ys || count <= 0) return false;
    // Inverted bounds mean no point was found. If they are still inverted after the loop, x and y
    // stay unwritten.
    range ex{INFINITY, -INFINITY}, ey{INFINITY, -INFINITY};
    for (int i = 0; i < count; ++i) {
        const double px = static_cast<double>(xs[i]), py = static_cast<double>(ys[i]);
        if (!std::isfinite(px) || !std::isfinite(py)) continue;
        ex = range{std::min(ex.min, px), std::max(ex.max, px)};
        ey = range{std::min(ey.min, py), std::max(ey.max, py)};
    }
    if (!(ex.min <= ex.max)) return false;
    *x = ex;
    *y = ey;
    return true;
}
template bool finite_extent<float>(const float*, const float*, int, range*, range*);
template bool finite_extent<double>(const double*, const double*, int, range*, range*);

range fit(range data, double pad) {
    if (!std::isfinite(data.min) || !std::isfinite(data.max) || data.min > data.max) return range{};
    const double w = data.max - data.min;
    // A single value, or a width lost in rounding, gets a range around it: 0 becomes -0.5 to 0.5.
    if (w <= std::fabs(data.min) * 1e-12) {
        const double half = std::max(0.5, std::fabs(data.min) * 1e-6);
        return range{data.min - half, data.max + half};
    }
    const range padded{data.min - w * pad, data.max + w * pad};
    if (!std::isfinite(padded.min) || !std::isfinite(padded.max)) return data;
    return padded;
}

// Keeps the anchor at the same fraction of the range: 0 to 10 about 2 with factor 0.5 becomes 1 to
// 6, with 2 still a fifth of the way in.
range zoom_about(range r, double anchor, double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(anchor)) return r;
    const range z{anchor - (anchor - r.min) * factor, anchor + (r.max - anchor) * factor};
    const double w = z.max - z.min;
    const double scale = std::max(std::fabs(z.min), std::fabs(z.max));
    if (!std::isfinite(w) || !std::isfinite(z.min) || !std::isfinite(z.max) || w > 1e300) return r;
    // Refuses a width so small next to the values that doubles could hardly tell its ends apart.
    if (w <= std::max(scale * 1e-12, 1e-300)) return r;
    return z;
}

range pan(range r, double delta) {
    const range p{r.min + delta, r.max + delta};
    if (!std::isfinite(p.min) || !std::isfinite(p.max) || !(p.max > p.min)) return r;
    return p;
}

namespace {

// Keeps coordinates far off screen representable as floats and away from Dear ImGui's
// rasterising limits; the part that shows is unchanged.
constexpr double k_far = 1e6;

struct column {
    // LONG_MIN marks an empty column, whose other fields are not set yet.
    long key = LONG_MIN;
    float first_x, first_y, last_x, last_y, lo_x, lo_y, hi_x, hi_y;
    int first_i, last_i, lo_i, hi_i;
};

void emit(polyline_out* out, float x, float y) {
    out->xy.push_back(x);
    out->xy.push_back(y);
}

// Writes at most four points: first, both extremes, last. Source indexes, not coordinates, tell
// whether an extreme is already covered by the first or last point.
void flush(const column& c, polyline_out* out) {
    if (c.key == LONG_MIN) return;
    emit(out, c.first_x, c.first_y);
    // The extremes in the order they occurred, each once.
    int a = c.lo_i, b = c.hi_i;
    float ax = c.lo_x, ay = c.lo_y, bx = c.hi_x, by = c.hi_y;
    if (a > b) {
        std::swap(a, b);
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (a != c.first_i && a != c.last_i) emit(out, ax, ay);
    if (b != c.first_i && b != c.last_i && b != a) emit(out, bx, by);
    if (c.last_i != c.first_i) emit(out, c.last_x, c.last_y);
}

}  // namespace

template <typename T>
void reduce_line(const T* xs, const T* ys, int count, const screen_map& map, polyline_out* out) {
    out->xy.clear();
    out->starts.clear();
    if (!xs || !ys || count <= 0) return;
    const long left = static_cast<long>(std::floor(map.clip_left)) - 2;
    const long right = static_cast<long>(std::ceil(map.clip_right)) + 2;
    column c;
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const double x = static_cast<double>(xs[i]);
        const double y = static_cast<double>(ys[i]);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // The column is written and emptied before the gap, so the next run cannot join it
            // even in the same pixel column, and its start index counts every earlier point.
            flush(c, out);
            c.key = LONG_MIN;
            open = false;
            continue;
        }
        const double px = std::clamp(map.x0 + (x - map.x_min) * map.x_scale, -k_far, k_far);
        const double py = std::clamp(map.y0 - (y - map.y_min) * map.y_scale, -k_far, k_far);
        // Points left or right of the view share one column per side.
        const long key = std::clamp(static_cast<long>(std::floor(px)), left, right);
        const float fx = static_cast<float>(px), fy = static_cast<float>(py);
        if (!open) {
            out->starts.push_back(out->xy.size() / 2);
            open = true;
        }
        if (key != c.key) {
            flush(c, out);
            c.key = key;
            c.first_x = c.last_x = c.lo_x = c.hi_x = fx;
            c.first_y = c.last_y = c.lo_y = c.hi_y = fy;
            c.first_i = c.last_i = c.lo_i = c.hi_i = i;
            continue;
        }
        c.last_x = fx;
        c.last_y = fy;
        c.last_i = i;
        if (fy < c.lo_y) {
            c.lo_x = fx;
            c.lo_y = fy;
            c.lo_i = i;
        }
        if (fy > c.hi_y) {
            c.hi_x = fx;
            c.hi_y = fy;
            c.hi_i = i;
        }
    }
    // Columns are otherwise written only when the key changes or a gap comes, so the last one is
    // still pending here.
    flush(c, out);
}
template void reduce_line<float>(const float*, const float*, int, const screen_map&, polyline_out*);
template void reduce_line<double>(const double*, const double*, int, const screen_map&, polyline_out*);

}  // namespace qm_plot::math
