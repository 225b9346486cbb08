// 3-D plot drawing and input.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "qm_plot/plot_math.h"
#include "qm_plot3d/plot3d.h"

namespace qm_plot3d {

namespace {

enum class series_kind { line, scatter };

// The points are copied in, so the caller's arrays need to last only for the plot_line or
// plot_scatter call, although drawing waits for end_plot.
struct series {
    std::string label;
    series_kind kind;
    ImU32 colour;
    std::vector<float> xyz;  // interleaved
};

// Kept from frame to frame under the plot's item id. A drag is worked out from the view and mouse
// position at the press, not by adding up small moves.
struct plot_state {
    view v;
    view press_view;     // the view when the left button went down
    ImVec2 press_mouse;  // and where
};

}  // namespace

// Only plots outlives a frame's plot; the other fields describe the one plot between begin_plot
// and end_plot, so plots in one context cannot be nested.
struct context {
    std::unordered_map<ImGuiID, plot_state> plots;
    // The plot being built.
    ImGuiID id = 0;
    int flags = 0;
    std::string title;
    ImRect frame;
    std::vector<series> items;
    bool in_plot = false;
};

namespace {

context* g_current = nullptr;

// Every call that needs a context comes through here, so one must have been created or set first.
context& current() {
    IM_ASSERT(g_current != nullptr && "no current 3-D plot context");
    return *g_current;
}

const ImU32 k_cycle[] = {IM_COL32(0, 114, 189, 255),  IM_COL32(217, 83, 25, 255),
                         IM_COL32(237, 177, 32, 255), IM_COL32(126, 47, 142, 255),
                         IM_COL32(119, 172, 48, 255), IM_COL32(77, 190, 238, 255),
                         IM_COL32(162, 20, 47, 255)};

void add_series(const char* label, series_kind kind, const float* xs, const float* ys, const float* zs,
                int count) {
    context& c = current();
    IM_ASSERT(c.in_plot && "plot items go between begin_plot and end_plot");
    // The colour follows from the number of series already added, so it depends on call order. A
    // series without points still uses up a colour.
    series s{label != nullptr ? label : "", kind, series_colour(static_cast<int>(c.items.size())), {}};
    // With a count of 0 or less the arrays are not read.
    if (count > 0) {
        s.xyz.resize(static_cast<size_t>(count) * 3);
        for (int i = 0; i < count; ++i) {
            s.xyz[i * 3 + 0] = xs[i];
            s.xyz[i * 3 + 1] = ys[i];
            s.xyz[i * 3 + 2] = zs[i];
        }
    }
    c.items.push_back(std::move(s));
}

// Drops the part from "##" on, which serves only the id: "Speed##left" shows as "Speed".
std::string visible_title(const char* title_id) {
    const char* end = ImGui::FindRenderedTextEnd(title_id);
    return std::string(title_id, end);
}

}  // namespace

context* create_context() {
    auto* c = new context;
    if (g_current == nullptr) g_current = c;
    return c;
}

void destroy_context(context* ctx) {
    if (ctx == nullptr) ctx = g_current;
    // Clears the pointer before the delete so that it does not dangle. Destroying some other
    // context leaves the current one in place.
    if (ctx == g_current) g_current = nullptr;
    delete ctx;
}

context* get_current_context() { return g_current; }
void set_current_context(context* ctx) { g_current = ctx; }

ImU32 series_colour(int index) {
    // The eighth series takes the first colour again. The unsigned cast keeps a negative index
    // inside the table.
    return k_cycle[static_cast<size_t>(index) % (sizeof k_cycle / sizeof k_cycle[0])];
}

// The id also depends on the ID stack, so this must be called under the same pushed ids as
// begin_plot.
view get_view(const char* title_id) { return get_view(ImGui::GetID(title_id)); }

view get_view(ImGuiID plot_id) {
    context& c = current();
    // Uses find rather than the index operator, so that asking about an unknown plot does not add
    // an entry.
    const auto it = c.plots.find(plot_id);
    return it == c.plots.end() ? view{} : it->second.v;
}

// Reserves the space, handles the mouse and records the plot, but draws nothing; that is left to
// end_plot. Each false return comes before the context is changed, so in_plot stays false and
// another plot can begin.
bool begin_plot(const char* title_id, const ImVec2& size, int flags) {
    context& c = current();
    IM_ASSERT(!c.in_plot && "end_plot was not called");
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 sz = size;
    // The extra 1 makes -1 mean the full width: with 400 pixels left, both -1 and 0 give 400. The
    // result is at least 64.
    if (sz.x <= 0.0f) sz.x = std::max(avail.x + sz.x + (sz.x < 0.0f ? 1.0f : 0.0f), 64.0f);
    if (sz.y <= 0.0f) sz.y = sz.y == 0.0f ? 300.0f : std::max(avail.y + sz.y + 1.0f, 64.0f);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect frame(pos, pos + sz);
    const ImGuiID id = window->GetID(title_id);
    // Comes before the clipping test so that a plot scrolled out of sight still takes up its space
    // in the layout.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;

    plot_state& ps = c.plots[id];
    bool hovered = false, held = false;
    // Without mouse input the stored view is left alone and still used for drawing.
    if ((flags & flag_no_mouse) == 0) {
        // PressedOnClick reports the press as the button goes down, not on release, which is when
        // the start of a drag has to be recorded.
        const bool pressed =
            ImGui::ButtonBehavior(frame, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(id, title_id, g.LastItemData.StatusFlags);
        (void)g;
        const ImGuiIO& io = ImGui::GetIO();
        if (hovered && ImGui::IsMouseDoubleClicked(0)) {
            ps.v = view{};
        } else if (pressed) {
            ps.press_view = ps.v;
            ps.press_mouse = io.MousePos;
        } else if (held) {
            // Rotation follows the mouse from the press, 0.01 radian a pixel.
            ps.v.yaw = ps.press_view.yaw + (io.MousePos.x - ps.press_mouse.x) * 0.01f;
            // The limit lies just short of a quarter turn (about 1.571), so the box cannot tip
            // over. From 0.45, dragging 100 pixels down gives 1.45, and 110 pixels stops at 1.5.
            ps.v.pitch =
                std::clamp(ps.press_view.pitch + (io.MousePos.y - ps.press_mouse.y) * 0.01f, -1.5f, 1.5f);
        }
        // Each wheel notch multiplies the zoom by 1.1, so one notch up and one down cancel out
        // unless a limit of 0.2 or 10 is hit.
        if (hovered && io.MouseWheel != 0.0f)
            ps.v.zoom = std::clamp(ps.v.zoom * std::pow(1.1f, io.MouseWheel), 0.2f, 10.0f);
    }
    c.id = id;
    c.flags = flags;
    c.title = visible_title(title_id);
    c.frame = frame;
    c.items.clear();
    c.in_plot = true;
    return true;
}

void plot_line(const char* label, const float* xs, const float* ys, const float* zs, int count) {
    add_series(label, series_kind::line, xs, ys, zs, count);
}

void plot_scatter(const char* label, const float* xs, const float* ys, const float* zs, int count) {
    add_series(label, series_kind::scatter, xs, ys, zs, count);
}

namespace {

// The data range, with a little room, mapped to the unit box centred on the origin.
struct data_box {
    // The bounds start inverted, which is how the constructor recognises an axis without values.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};

    explicit data_box(const std::vector<series>& items) {
        for (const series& s : items)
            for (size_t i = 0; i < s.xyz.size(); ++i) {
                const int a = static_cast<int>(i % 3);
                // The argument order matters: a comparison with NaN is false, so min and max then
                // keep the running bound and a NaN does not spoil the range.
                lo[a] = std::min(lo[a], s.xyz[i]);
                hi[a] = std::max(hi[a], s.xyz[i]);
            }
        for (int a = 0; a < 3; ++a) {
            // With no values the axis falls back to 0 to 1, so an empty plot still has a box and
            // ticks.
            if (lo[a] > hi[a]) {
                lo[a] = 0.0f;
                hi[a] = 1.0f;
            }
            // Data from 0 to 10 becomes -0.5 to 10.5. An axis with the single value 3 becomes 2.5
            // to 3.5, which gives unit a span to divide by.
            const float pad = hi[a] > lo[a] ? (hi[a] - lo[a]) * 0.05f : 0.5f;
            lo[a] -= pad;
            hi[a] += pad;
        }
    }
    // Maps lo to -0.5 and hi to 0.5; on an axis from -0.5 to 10.5 the value 5 lands at 0.
    float unit(int a, float value) const { return (value - lo[a]) / (hi[a] - lo[a]) - 0.5f; }
};

// Unit-box coordinates to the screen for this frame's view and plot area.
struct projector {
    view v;
    ImVec2 area_min, area_max;
    ImVec2 operator()(float x, float y, float z) const { return project(v, x, y, z, area_min, area_max); }
    ImVec2 operator()(const float* p) const { return (*this)(p[0], p[1], p[2]); }
};

void draw_box_edges(ImDrawList* dl, const projector& to_screen, ImU32 col) {
    for (int e = 0; e < 12; ++e) {
        // Each axis has four parallel edges, and the two low bits of e pick the sides on the other
        // two axes. For e = 6 the edge runs along y with z at -0.5 and x at 0.5.
        const int axis = e / 4;
        const float s1 = (e & 1) ? 0.5f : -0.5f, s2 = (e & 2) ? 0.5f : -0.5f;
        float p0[3], p1[3];
        p0[axis] = -0.5f;
        p1[axis] = 0.5f;
        p0[(axis + 1) % 3] = p1[(axis + 1) % 3] = s1;
        p0[(axis + 2) % 3] = p1[(axis + 2) % 3] = s2;
        dl->AddLine(to_screen(p0), to_screen(p1), col);
    }
}

// The midpoint of the box edge along `axis` that carries its ticks: the lowest one on screen
// for x and y, the leftmost for z, so their labels stay clear of the data.
void tick_edge(const projector& to_screen, int axis, float best[3]) {
    float best_score = -FLT_MAX;
    for (int k = 0; k < 4; ++k) {
        float p[3];
        p[axis] = 0.0f;
        p[(axis + 1) % 3] = (k & 1) ? 0.5f : -0.5f;
        p[(axis + 2) % 3] = (k & 2) ? 0.5f : -0.5f;
        const ImVec2 s = to_screen(p);
        // Screen y grows downwards, so the largest y is the lowest edge; x is negated so that the
        // leftmost edge scores highest. On a tie the first edge found stays.
        const float score = axis == 2 ? -s.x : s.y;
        if (score > best_score) {
            best_score = score;
            std::copy(p, p + 3, best);
        }
    }
}

void draw_axis(ImDrawList* dl, const projector& to_screen, const data_box& box, int axis, ImU32 box_col,
               ImU32 text_col) {
    static const char* const axis_names[3] = {"x", "y", "z"};
    const ImVec2 centre = to_screen(0, 0, 0);
    float best[3] = {0, 0, 0};
    tick_edge(to_screen, axis, best);
    const ImVec2 mid = to_screen(best);
    // Unit vector from the box centre towards the edge, used to push ticks and labels outwards.
    // The fallback of 1 avoids a division by zero when the edge projects onto the centre.
    const ImVec2 out = (mid - centre) * ImInvLength(mid - centre, 1.0f);
    // For an axis from -0.5 to 10.5 the step is 5 and the ticks are 0, 5 and 10, well under the
    // limit of 16.
    const double step = qm_plot::math::nice_step(box.hi[axis] - box.lo[axis], 4);
    for (const double tick : qm_plot::math::ticks(qm_plot::range{box.lo[axis], box.hi[axis]}, step, 16)) {
        float p[3] = {best[0], best[1], best[2]};
        p[axis] = box.unit(axis, static_cast<float>(tick));
        const ImVec2 at = to_screen(p);
        dl->AddLine(at, at + out * 4.0f, box_col);
        const std::string label = qm_plot::math::tick_label(tick, step);
        const ImVec2 ts = ImGui::CalcTextSize(label.c_str());
        // Label centred a little beyond the tick, away from the box.
        dl->AddText(at + out * (8.0f + ts.x * 0.5f) - ts * 0.5f, text_col, label.c_str());
    }
    const ImVec2 ts = ImGui::CalcTextSize(axis_names[axis]);
    // The axis name sits at the middle of the edge, further out than the tick labels, whose offset
    // starts at 8 pixels.
    dl->AddText(mid + out * (34.0f + ts.x) - ts * 0.5f, text_col, axis_names[axis]);
}

// Series are painted in the order they were added, not sorted by depth, so a later one covers an
// earlier one even where it lies behind.
void draw_series(ImDrawList* dl, const projector& to_screen, const data_box& box,
                 const std::vector<series>& items) {
    std::vector<ImVec2> pts;
    for (const series& s : items) {
        const size_t n = s.xyz.size() / 3;
        pts.resize(n);
        for (size_t i = 0; i < n; ++i)
            pts[i] = to_screen(box.unit(0, s.xyz[i * 3]), box.unit(1, s.xyz[i * 3 + 1]),
                               box.unit(2, s.xyz[i * 3 + 2]));
        if (s.kind == series_kind::line) {
            // A line with a single point draws nothing, while a scatter series shows it.
            if (n >= 2) dl->AddPolyline(pts.data(), static_cast<int>(n), s.colour, ImDrawFlags_None, 1.5f);
        } else {
            for (const ImVec2& p : pts) dl->AddCircleFilled(p, 2.5f, s.colour, 8);
        }
    }
}

void draw_legend(ImDrawList* dl, ImVec2 at, const std::vector<series>& items, ImU32 text_col) {
    const float h = ImGui::GetTextLineHeight();
    for (const series& s : items) {
        // Series with no visible label are skipped without leaving an empty row, since at.y moves
        // only after a drawn entry.
        if (s.label.empty() || s.label.rfind("##", 0) == 0) continue;
        dl->AddRectFilled(at + ImVec2(0, h * 0.25f), at + ImVec2(h * 0.5f, h * 0.75f), s.colour);
        dl->AddText(at + ImVec2(h * 0.7f, 0), text_col, s.label.c_str(),
                    ImGui::FindRenderedTextEnd(s.label.c_str()));
        at.y += h;
    }
}

}  // namespace

// Draws the whole plot at once, because the data range, and with it every position, is known only
// when all series are in.
void end_plot() {
    context& c = current();
    IM_ASSERT(c.in_plot && "begin_plot did not begin");
    c.in_plot = false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRectFilled(c.frame.Min, c.frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    // Keeps a zoomed box and its labels inside the frame; it must be matched by the PopClipRect
    // below.
    dl->PushClipRect(c.frame.Min, c.frame.Max, true);
    ImVec2 area_min = c.frame.Min + style.FramePadding;
    const ImVec2 area_max = c.frame.Max - style.FramePadding;
    if ((c.flags & flag_no_title) == 0 && !c.title.empty()) {
        const ImVec2 ts = ImGui::CalcTextSize(c.title.c_str());
        dl->AddText(ImVec2((c.frame.Min.x + c.frame.Max.x - ts.x) * 0.5f, area_min.y),
                    ImGui::GetColorU32(ImGuiCol_Text), c.title.c_str());
        // The title takes its height from the plot area, so the box is centred in what remains
        // below it.
        area_min.y += ts.y + style.ItemSpacing.y;
    }

    const data_box box(c.items);
    // Looks up the entry begin_plot made for this id, so the picture already shows this frame's
    // rotation and zoom.
    const projector to_screen{c.plots[c.id].v, area_min, area_max};
    // Box edges and the three axes with ticks, along the edges nearest the viewer's lower left.
    const ImU32 box_col = ImGui::GetColorU32(ImGuiCol_Border);
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    draw_box_edges(dl, to_screen, box_col);
    for (int axis = 0; axis < 3; ++axis) draw_axis(dl, to_screen, box, axis, box_col, text_col);
    // Drawn after the box and axes so that the data lies over them; the legend then goes on top of
    // everything.
    draw_series(dl, to_screen, box, c.items);
    if ((c.flags & flag_no_legend) == 0) draw_legend(dl, area_min + ImVec2(4, 0), c.items, text_col);
    dl->PopClipRect();
    c.items.clear();
}

}  // namespace qm_plot3d
