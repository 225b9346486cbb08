/*
 * Draws one plot at a time in immediate mode: begin_plot reserves the item and selects the stored
 * view, each series call draws straight into the window's draw list, and end_plot adds the legend
 * and readout on top. Layout is lazy: the first call that needs the data area runs lay_out, which
 * also takes the mouse input, so axis labels and limits must be set before it. The view kept in
 * the context outlives the frame, while current_plot is rebuilt by each begin_plot that succeeds.
 * Fitting happens before layout for the first series and again at the end, once the extent of
 * every visible series is known.
 */
#include "qm_plot/plot.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "qm_plot/plot_math.h"

namespace qm_plot {

namespace {

// A plot's view, kept between frames.
struct plot_view {
    range x, y;
    bool want_fit = true;         // fit the data at the next chance (first show, double-click)
    bool shown = false;           // drawn at least once (first-time limits apply before that)
    std::vector<ImGuiID> hidden;  // series switched off in the legend
    std::vector<std::pair<ImGuiID, ImRect>> legend_rows;  // as last drawn, for clicks
    bool press_on_legend = false;                         // the held button began on the legend
};

// One legend row, collected as each series is submitted and drawn by draw_legend at the end, so
// that the box can be sized to the widest label.
struct legend_entry {
    ImGuiID id;
    std::string label;
    ImU32 colour;
    bool hidden;
};

bool is_hidden(const plot_view& v, ImGuiID series) {
    return std::find(v.hidden.begin(), v.hidden.end(), series) != v.hidden.end();
}

// The plot between begin_plot and end_plot.
struct current_plot {
    bool active = false;
    ImGuiID id = 0;
    // Points into context::views, whose elements keep their addresses when the map rehashes, so it
    // stays valid until end_plot.
    plot_view* view = nullptr;
    plot_flags flags = 0;
    // area has no meaning until lay_out has run; the pixel conversions divide by its size.
    ImRect frame, area;
    std::string title, x_label, y_label;
    // Set by the first lay_out of the frame; from then on setup_axes and setup_axes_limits are
    // ignored.
    bool laid_out = false;
    bool hovered = false;
    // The extents below hold data only once this is true; hidden series and series without a
    // finite point don't count towards them.
    bool have_extent = false;
    range extent_x, extent_y;
    std::vector<legend_entry> legend;
};

// Colours go by order of submission and wrap around: with ten entries, the eleventh series gets
// the first colour again.
constexpr ImU32 k_palette[] = {
    IM_COL32(31, 119, 200, 255),  IM_COL32(232, 112, 22, 255),  IM_COL32(44, 160, 60, 255),
    IM_COL32(210, 40, 44, 255),   IM_COL32(140, 90, 190, 255),  IM_COL32(140, 86, 75, 255),
    IM_COL32(220, 100, 180, 255), IM_COL32(110, 110, 110, 255), IM_COL32(180, 180, 30, 255),
    IM_COL32(20, 180, 200, 255),
};

constexpr float k_pad = 6.0f;
constexpr double k_wheel_zoom = 0.85;  // view width per wheel notch towards the mouse

}  // namespace

// The views are never erased, so a plot that is not drawn for a while comes back with its old
// view. line and points are scratch buffers shared by all series, kept here so that their storage
// is reused between calls.
struct context {
    std::unordered_map<ImGuiID, plot_view> views;
    current_plot cur;
    math::polyline_out line;
    std::vector<ImVec2> points;
};

namespace {

thread_local context* g_current = nullptr;

// Needs a laid-out area and a view of non-zero width. With an area from 100 to 500 px and a view
// of 0..10, x = 2.5 lands at 100 + 0.25 * 400 = 200.
double x_to_px(const current_plot& p, double x) {
    return p.area.Min.x + (x - p.view->x.min) / (p.view->x.max - p.view->x.min) * p.area.GetWidth();
}
// Screen y grows downwards, so values are measured up from the bottom edge: for an area from 50 to
// 250 px and a view of 0..10, y = 2.5 lands at 250 - 50 = 200.
double y_to_px(const current_plot& p, double y) {
    return p.area.Max.y - (y - p.view->y.min) / (p.view->y.max - p.view->y.min) * p.area.GetHeight();
}
double px_to_x(const current_plot& p, float px) {
    return p.view->x.min + (px - p.area.Min.x) / p.area.GetWidth() * (p.view->x.max - p.view->x.min);
}
double px_to_y(const current_plot& p, float py) {
    return p.view->y.min + (p.area.Max.y - py) / p.area.GetHeight() * (p.view->y.max - p.view->y.min);
}

// Cuts the label at "##", so "Sine###sine" shows as "Sine". Null gives an empty string.
std::string shown_label(const char* label) {
    return label ? std::string(label, ImGui::FindRenderedTextEnd(label)) : std::string();
}

// Number of intervals to aim for at the given spacing in pixels: 450 px at 90 gives 5. A very
// small area still asks for 2, so nice_step never gets a target of zero.
int tick_target(float pixels, float spacing) { return std::max(2, static_cast<int>(pixels / spacing)); }

// Text turned a quarter to the left, centred on c.
void vertical_text(ImDrawList* dl, ImVec2 c, ImU32 colour, const std::string& text) {
    const ImVec2 sz = ImGui::CalcTextSize(text.c_str());
    // Dear ImGui has no rotated text, so the text is added normally and the vertices it appended,
    // those from this index on, are then turned in place.
    const int first = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(c.x - sz.x * 0.5f, c.y - sz.y * 0.5f), colour, text.c_str());
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const ImVec2 d = p - c;
        // A quarter turn with y pointing down: an offset of (10, 0), right of the centre, becomes
        // (0, -10), above it, so the text reads upwards.
        p = ImVec2(c.x + d.y, c.y - d.x);
    }
}

// Runs once per frame from lay_out, after the area is known and before anything is drawn, so a pan
// or zoom shows in the same frame. Legend clicks are tested against the rows of the previous
// frame, because this frame's legend does not exist yet.
void handle_input(current_plot& p) {
    ImGuiIO& io = ImGui::GetIO();
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(p.area, p.id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    // A drag that leaves the area still counts as hovering until the button is released.
    p.hovered = hovered || held;
    plot_view& v = *p.view;
    // A click on a legend row switches its series off or on; it neither pans nor refits.
    const ImGuiID* row = nullptr;
    if (hovered && !(p.flags & plot_flags_no_legend))
        for (const auto& [id, rect] : v.legend_rows)
            if (rect.Contains(io.MousePos)) row = &id;
    // Comes before the plot_flags_no_inputs test, so the legend still works on a plot whose view
    // is locked.
    if (row && io.MouseClicked[0]) {
        if (is_hidden(v, *row)) std::erase(v.hidden, *row);
        else v.hidden.push_back(*row);
        v.press_on_legend = true;
    }
    // The flag lasts from the press until the release, so dragging away from a legend row does not
    // start a pan.
    if (!held) v.press_on_legend = false;
    if (p.flags & plot_flags_no_inputs) return;
    // Claims the wheel for the plot, so that the window around it does not scroll as well.
    if (hovered) ImGui::SetItemUsingMouseWheel();
    // Also keeps a double-click on a legend row from asking for a fit.
    if (v.press_on_legend) return;
    if (held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        // The view moves against the mouse so that the data follows it: 50 px to the right in a
        // 500 px area showing 0..10 shifts the view by -1, to -1..9. The y shift has the opposite
        // sign because screen y points down.
        v.x = math::pan(v.x, -io.MouseDelta.x / p.area.GetWidth() * (v.x.max - v.x.min));
        v.y = math::pan(v.y, io.MouseDelta.y / p.area.GetHeight() * (v.y.max - v.y.min));
    }
    if (hovered && io.MouseWheel != 0.0f) {
        // Notches multiply: 2 give 0.85 * 0.85 = 0.7225 of the width, and -1 gives about 1.18,
        // which zooms out.
        const double f = std::pow(k_wheel_zoom, static_cast<double>(io.MouseWheel));
        const double ax = px_to_x(p, io.MousePos.x), ay = px_to_y(p, io.MousePos.y);
        v.x = math::zoom_about(v.x, ax, f);
        v.y = math::zoom_about(v.y, ay, f);
    }
    // Only a request: layout has begun by now, so end_plot does the fit and the next frame shows
    // it.
    if (hovered && io.MouseDoubleClicked[0]) v.want_fit = true;
}

// Places the title, labels, ticks and the data area; takes input; draws everything but the
// series, legend and readout.
void lay_out(current_plot& p) {
    // Every function that needs the area calls this, so all but the first call in a frame must do
    // nothing; otherwise input would be applied twice.
    if (p.laid_out) return;
    p.laid_out = true;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    const float top = p.frame.Min.y + (p.title.empty() ? k_pad : line + k_pad * 1.5f);
    // Leaves room under the area for the tick labels and, if set, the axis label. With a text line
    // of 13 px and both a title and an x label, 22 px go above and 36 below, so a 260 px frame
    // keeps 202 px for data.
    const float bottom = p.frame.Max.y - k_pad - line - 2.0f - (p.x_label.empty() ? 0.0f : line + 2.0f);
    const float y_label_w = p.y_label.empty() ? 0.0f : line + 4.0f;

    // The y tick labels decide where the area starts; measure them at the view as it stands.
    plot_view& v = *p.view;
    // Measured before the input because the input needs the area. When a zoom changes the label
    // widths, the left margin follows in the next frame.
    const float height = std::max(1.0f, bottom - top);
    float tick_w = 0.0f;
    {
        const double step = math::nice_step(v.y.max - v.y.min, tick_target(height, 30.0f));
        for (double t : math::ticks(v.y, step))
            tick_w = std::max(tick_w, ImGui::CalcTextSize(math::tick_label(t, step).c_str()).x);
    }
    const float left = p.frame.Min.x + k_pad + y_label_w + tick_w + 4.0f;
    // At least one pixel each way, so the pixel conversions never divide by zero in a tiny frame.
    p.area = ImRect(left, top, std::max(left + 1.0f, p.frame.Max.x - k_pad), std::max(top + 1.0f, bottom));

    handle_input(p);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.12f);
    if (!p.title.empty()) {
        const float w = ImGui::CalcTextSize(p.title.c_str()).x;
        dl->AddText(ImVec2(p.frame.GetCenter().x - w * 0.5f, p.frame.Min.y + k_pad * 0.5f), ink,
                    p.title.c_str());
    }
    dl->AddRectFilled(p.area.Min, p.area.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));

    // Ticks at the view after this frame's input.
    const double xs = math::nice_step(v.x.max - v.x.min, tick_target(p.area.GetWidth(), 90.0f));
    const double ys = math::nice_step(v.y.max - v.y.min, tick_target(p.area.GetHeight(), 30.0f));
    for (double t : math::ticks(v.x, xs)) {
        // Rounding to the pixel grid gives all the lines the same sub-pixel offset, so they look
        // equally sharp while the view moves.
        const float x = std::floor(static_cast<float>(x_to_px(p, t))) + 0.5f;
        dl->AddLine(ImVec2(x, p.area.Min.y), ImVec2(x, p.area.Max.y), grid);
        dl->AddLine(ImVec2(x, p.area.Max.y - 5.0f), ImVec2(x, p.area.Max.y), ink);
        const std::string label = math::tick_label(t, xs);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        dl->AddText(ImVec2(x - w * 0.5f, p.area.Max.y + 2.0f), ink, label.c_str());
    }
    for (double t : math::ticks(v.y, ys)) {
        const float y = std::floor(static_cast<float>(y_to_px(p, t))) + 0.5f;
        dl->AddLine(ImVec2(p.area.Min.x, y), ImVec2(p.area.Max.x, y), grid);
        dl->AddLine(ImVec2(p.area.Min.x, y), ImVec2(p.area.Min.x + 5.0f, y), ink);
        const std::string label = math::tick_label(t, ys);
        const ImVec2 sz = ImGui::CalcTextSize(label.c_str());
        // Right-aligned against the axis; the 4 px gap is the one reserved when left was computed.
        dl->AddText(ImVec2(p.area.Min.x - 4.0f - sz.x, y - sz.y * 0.5f), ink, label.c_str());
    }
    if (!p.x_label.empty()) {
        const float w = ImGui::CalcTextSize(p.x_label.c_str()).x;
        dl->AddText(ImVec2(p.area.GetCenter().x - w * 0.5f, p.area.Max.y + line + 4.0f), ink,
                    p.x_label.c_str());
    }
    if (!p.y_label.empty())
        vertical_text(dl, ImVec2(p.frame.Min.x + k_pad + line * 0.5f, p.area.GetCenter().y), ink, p.y_label);
    dl->AddRect(p.area.Min, p.area.Max, ImGui::GetColorU32(ImGuiCol_Border), 0.0f, 0,
                style.FrameBorderSize + 1.0f);
}

// Shared body of both plot_line overloads. Merges the series into the extent, makes sure the
// layout exists, adds the legend row, then reduces and draws the line.
template <typename T>
void line_series(const char* label_id, const T* xs, const T* ys, int count) {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active) return;
    current_plot& p = ctx->cur;
    // Hashed from the label alone, not the window's id stack. Series with the same label in one
    // plot share an id and are switched together, but other plots are unaffected, since the hidden
    // list belongs to the view.
    const ImGuiID series = ImHashStr(label_id ? label_id : "");
    const bool hidden = is_hidden(*p.view, series);
    range ex, ey;
    // A hidden series is left out of the fit, so refitting closes in on what is visible.
    const bool finite = !hidden && math::finite_extent(xs, ys, count, &ex, &ey);
    if (finite) {
        if (p.have_extent) {
            ex = range{std::min(ex.min, p.extent_x.min), std::max(ex.max, p.extent_x.max)};
            ey = range{std::min(ey.min, p.extent_y.min), std::max(ey.max, p.extent_y.max)};
        }
        p.extent_x = ex;
        p.extent_y = ey;
        p.have_extent = true;
        // Fit before the layout when this is the first series: it then shows fitted at once.
        if (p.view->want_fit && !p.laid_out) {
            p.view->x = math::fit(ex);
            p.view->y = math::fit(ey);
        }
    }
    lay_out(p);
    const ImU32 colour = k_palette[p.legend.size() % (sizeof k_palette / sizeof k_palette[0])];
    // Hidden and empty series get a row too: it is the place to click to bring a series back, and
    // it keeps the colours of the others from shifting.
    p.legend.push_back({series, shown_label(label_id), colour, hidden});
    if (!finite) return;

    const plot_view& v = *p.view;
    // The same mapping as x_to_px and y_to_px with the divisions done once, so series line up with
    // the ticks. It must be filled after lay_out, which may change both view and area.
    math::screen_map map{};
    map.x0 = p.area.Min.x;
    map.x_min = v.x.min;
    map.x_scale = p.area.GetWidth() / (v.x.max - v.x.min);
    map.y0 = p.area.Max.y;
    map.y_min = v.y.min;
    map.y_scale = p.area.GetHeight() / (v.y.max - v.y.min);
    map.clip_left = p.area.Min.x;
    map.clip_right = p.area.Max.x;
    math::reduce_line(xs, ys, count, map, &ctx->line);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p.area.Min, p.area.Max, true);
    const auto& xy = ctx->line.xy;
    const auto& starts = ctx->line.starts;
    for (size_t s = 0; s < starts.size(); ++s) {
        const size_t b = starts[s];
        // starts counts points while xy holds two floats per point, hence the halving. With starts
        // {0, 3} and 10 floats, the runs are points 0..2 and 3..4.
        const size_t e = s + 1 < starts.size() ? starts[s + 1] : xy.size() / 2;
        if (e <= b) continue;
        // A lone point between gaps has no segment to draw, so it appears as a dot.
        if (e - b == 1) {
            dl->AddCircleFilled(ImVec2(xy[2 * b], xy[2 * b + 1]), 1.5f, colour);
            continue;
        }
        ctx->points.resize(e - b);
        for (size_t i = b; i < e; ++i) ctx->points[i - b] = ImVec2(xy[2 * i], xy[2 * i + 1]);
        dl->AddPolyline(ctx->points.data(), static_cast<int>(e - b), colour, 0, 1.5f);
    }
    dl->PopClipRect();
}

void draw_legend(const current_plot& p) {
    // Cleared before the early return, so that rows of a legend no longer drawn cannot be clicked.
    p.view->legend_rows.clear();
    if (p.legend.empty() || (p.flags & plot_flags_no_legend)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    float w = 0.0f;
    for (const auto& e : p.legend) w = std::max(w, ImGui::CalcTextSize(e.label.c_str()).x);
    const ImVec2 o = p.area.Min + ImVec2(8.0f, 8.0f);
    const ImVec2 box(w + line + 16.0f, static_cast<float>(p.legend.size()) * (line + 2.0f) + 6.0f);
    dl->AddRectFilled(o, o + box, ImGui::GetColorU32(ImGuiCol_WindowBg, 0.85f), 3.0f);
    dl->AddRect(o, o + box, ImGui::GetColorU32(ImGuiCol_Border), 3.0f);
    float y = o.y + 4.0f;
    for (const auto& e : p.legend) {
        const ImRect swatch(ImVec2(o.x + 5.0f, y + 2.0f), ImVec2(o.x + 5.0f + line - 4.0f, y + line - 2.0f));
        if (e.hidden) dl->AddRect(swatch.Min, swatch.Max, e.colour, 2.0f);
        else dl->AddRectFilled(swatch.Min, swatch.Max, e.colour, 2.0f);
        dl->AddText(ImVec2(o.x + line + 8.0f, y),
                    ImGui::GetColorU32(e.hidden ? ImGuiCol_TextDisabled : ImGuiCol_Text), e.label.c_str());
        // Rows span the full box width and touch each other, so a click between two labels still
        // hits one.
        p.view->legend_rows.emplace_back(e.id, ImRect(ImVec2(o.x, y), ImVec2(o.x + box.x, y + line + 2.0f)));
        y += line + 2.0f;
    }
}

void draw_readout(const current_plot& p) {
    if (!p.hovered || (p.flags & plot_flags_no_readout)) return;
    const ImVec2 m = ImGui::GetIO().MousePos;
    // hovered stays true during a drag outside the area, where a readout would show coordinates
    // beyond the view.
    if (!p.area.Contains(m)) return;
    const plot_view& v = *p.view;
    // One decimal more than the tick labels: with ticks every 0.5, the readout shows two. The
    // spacings must match those in lay_out for this to hold.
    const int dx =
        math::decimals_for(math::nice_step(v.x.max - v.x.min, tick_target(p.area.GetWidth(), 90.0f))) + 1;
    const int dy =
        math::decimals_for(math::nice_step(v.y.max - v.y.min, tick_target(p.area.GetHeight(), 30.0f))) + 1;
    char buf[96];
    // Huge values can print hundreds of digits with %f; ImFormatString cuts the text at the buffer
    // size.
    ImFormatString(buf, sizeof buf, "%.*f, %.*f", dx, px_to_x(p, m.x), dy, px_to_y(p, m.y));
    const ImVec2 sz = ImGui::CalcTextSize(buf);
    const ImVec2 pos(p.area.Max.x - sz.x - 6.0f, p.area.Max.y - sz.y - 4.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos - ImVec2(3, 1), pos + sz + ImVec2(3, 1),
                      ImGui::GetColorU32(ImGuiCol_WindowBg, 0.85f));
    dl->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), buf);
}

}  // namespace

context* create_context() {
    auto* ctx = new context();
    if (!g_current) g_current = ctx;
    return ctx;
}

// Clears the current pointer of the calling thread only, so the context must not be current on
// another thread. Views and scratch buffers go with it.
void destroy_context(context* ctx) {
    if (!ctx) ctx = g_current;
    if (!ctx) return;
    if (g_current == ctx) g_current = nullptr;
    delete ctx;
}

context* get_current_context() { return g_current; }
void set_current_context(context* ctx) { g_current = ctx; }

bool begin_plot(const char* title_id, const ImVec2& size, plot_flags flags) {
    context* ctx = g_current;
    // Plots don't nest: a second begin before end_plot returns false and leaves the open plot as
    // it is.
    if (!ctx || ctx->cur.active || !title_id) return false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(title_id);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 want = size;
    // Zero would otherwise select CalcItemSize's default width; a negative value stretches to the
    // right edge of the region.
    if (want.x <= 0.0f) want.x = -1.0f;
    const ImVec2 sz = ImGui::CalcItemSize(want, avail.x, 300.0f);
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + sz);
    // Advances the cursor before the clipping test, so a plot scrolled out of sight still takes
    // its space and the window's scroll range stays stable.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;

    current_plot& p = ctx->cur;
    // Drops the previous plot's legend, extent and layout; only the view carries over.
    p = current_plot{};
    p.active = true;
    p.id = id;
    p.view = &ctx->views[id];
    p.flags = flags;
    p.frame = frame;
    p.title = shown_label(title_id);
    return true;
}

void setup_axes(const char* x_label, const char* y_label) {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active || ctx->cur.laid_out) return;
    ctx->cur.x_label = x_label ? x_label : "";
    ctx->cur.y_label = y_label ? y_label : "";
}

// With `always` the view is set again on every call, so panning and zooming don't last beyond the
// frame. Limits that are accepted also cancel a pending fit, which would overwrite them.
void setup_axes_limits(range x, range y, bool always) {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active || ctx->cur.laid_out) return;
    plot_view& v = *ctx->cur.view;
    if (!always && v.shown) return;
    // Written as !(max > min) so that NaN fails too. The width is tested for finiteness because
    // finite ends can overflow: -1e308..1e308 has an infinite width.
    if (!(x.max > x.min) || !(y.max > y.min) || !std::isfinite(x.max - x.min) ||
        !std::isfinite(y.max - y.min))
        return;
    v.x = x;
    v.y = y;
    v.want_fit = false;
}

void plot_line(const char* label_id, const float* xs, const float* ys, int count) {
    line_series(label_id, xs, ys, count);
}
void plot_line(const char* label_id, const double* xs, const double* ys, int count) {
    line_series(label_id, xs, ys, count);
}

void end_plot() {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active) return;
    current_plot& p = ctx->cur;
    // Draws the axes of a plot that had no series; otherwise it has already run.
    lay_out(p);
    draw_legend(p);
    draw_readout(p);
    plot_view& v = *p.view;
    // Several series: the fit covers them all from the next frame on.
    if (v.want_fit && p.have_extent) {
        // Done after the readout, which must use the view the series were drawn with. Without
        // finite data want_fit stays set, so the fit waits for the first frame that has some.
        v.x = math::fit(p.extent_x);
        v.y = math::fit(p.extent_y);
        v.want_fit = false;
    }
    v.shown = true;
    p.active = false;
}

// Does not force the layout: before the first series it returns the view without this frame's
// input or fit. Outside a plot the result is the default 0..1.
range get_x_range() {
    context* ctx = g_current;
    return ctx && ctx->cur.active ? ctx->cur.view->x : range{};
}
range get_y_range() {
    context* ctx = g_current;
    return ctx && ctx->cur.active ? ctx->cur.view->y : range{};
}
bool is_plot_hovered() {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active) return false;
    // Hovering is known only after layout. Calling this before the first series ends the setup
    // phase and delays a pending fit to the next frame; to_pixels and from_pixels do the same.
    lay_out(ctx->cur);
    return ctx->cur.hovered;
}

ImVec2 to_pixels(double x, double y) {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active) return ImVec2(0, 0);
    lay_out(ctx->cur);
    return ImVec2(static_cast<float>(x_to_px(ctx->cur, x)), static_cast<float>(y_to_px(ctx->cur, y)));
}

// Either output may be null. Outside a plot both are left untouched, so the caller should
// initialise them.
void from_pixels(ImVec2 p, double* x, double* y) {
    context* ctx = g_current;
    if (!ctx || !ctx->cur.active) return;
    lay_out(ctx->cur);
    if (x) *x = px_to_x(ctx->cur, p.x);
    if (y) *y = px_to_y(ctx->cur, p.y);
}

}  // namespace qm_plot
