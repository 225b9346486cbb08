/*
 * Draws a node graph in immediate mode and turns mouse work on it into results the caller can
 * query. Starting an editor clears the frame's pins, links and node rectangles; nodes and links
 * submitted next fill them again, and closing the editor runs the mouse handling over the complete
 * set before drawing links and minimap. Panning, node positions and selection live in the editor
 * and outlast the frame, while the node being submitted lives in the per-thread context. Link
 * results stay readable from the end of one frame until the editor is begun again.
 */
#include "qm_nodes/nodes.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "qm_nodes/link_geometry.h"

namespace qm_nodes {

namespace {

using geometry::pin_kind;

// dark_style and light_style fill this by position, so a new colour has to go in at the same place
// in all three.
struct editor_style {
    ImU32 grid_bg, grid_line, node_bg, node_border, node_selected, title_bar, title_bar_hovered, pin,
        pin_hovered, link, link_hovered, link_selected, minimap_bg, minimap_node, minimap_view;
};

editor_style dark_style() {
    return {IM_COL32(40, 40, 50, 200),    IM_COL32(200, 200, 200, 40),  IM_COL32(50, 50, 50, 255),
            IM_COL32(100, 100, 100, 255), IM_COL32(255, 200, 80, 255),  IM_COL32(41, 74, 122, 255),
            IM_COL32(66, 150, 250, 255),  IM_COL32(53, 150, 250, 180),  IM_COL32(53, 150, 250, 255),
            IM_COL32(61, 133, 224, 200),  IM_COL32(66, 150, 250, 255),  IM_COL32(255, 200, 80, 255),
            IM_COL32(25, 25, 25, 150),    IM_COL32(200, 200, 200, 100), IM_COL32(255, 255, 255, 180)};
}

editor_style light_style() {
    return {IM_COL32(225, 225, 225, 255), IM_COL32(180, 180, 180, 100), IM_COL32(240, 240, 240, 255),
            IM_COL32(100, 100, 100, 255), IM_COL32(230, 130, 20, 255),  IM_COL32(248, 248, 248, 255),
            IM_COL32(209, 209, 209, 255), IM_COL32(66, 150, 250, 160),  IM_COL32(66, 150, 250, 255),
            IM_COL32(66, 150, 250, 100),  IM_COL32(66, 150, 250, 242),  IM_COL32(230, 130, 20, 255),
            IM_COL32(25, 25, 25, 30),     IM_COL32(100, 100, 100, 120), IM_COL32(60, 60, 60, 200)};
}

constexpr float k_grid = 24.0f;
constexpr float k_node_pad = 8.0f;
constexpr float k_pin_radius = 4.5f;
// Larger than the drawn radius, so a pin can be grabbed from just outside its circle; name_pin
// uses it for the item's size as well.
constexpr float k_pin_hit = 9.0f;
constexpr float k_link_hit = 6.0f;
constexpr float k_rounding = 4.0f;

// Kept without the panning, so moving the canvas changes no node.
struct node_state {
    ImVec2 grid_pos{0, 0};
};

// Filled by end_node, the first moment the node's edges are known.
struct pin_state {
    int node;
    pin_kind kind;
    ImVec2 pos;  // screen
};

// The attributes in the order the caller gave them; either one may be the input.
struct link_state {
    int id, start, end;
};

enum class action { none, panning, dragging_nodes, dragging_link };

}  // namespace

// An entry in nodes stays after its node is no longer submitted, so a node that returns is found
// at its old place. A link and a node are not selected together: clicking one clears the other.
struct editor_context {
    ImVec2 panning{0, 0};
    std::map<int, node_state> nodes;
    editor_style style = dark_style();
    int pan_mods = 0;
    int detach_mods = 0;
    std::vector<int> selected_links;
    int selected_node = 0;  // valid with has_selected_node
    bool has_selected_node = false;

    // Interaction across frames.
    action act = action::none;
    int drag_pin = 0;      // attribute a link drag started at
    int detached_pin = 0;  // pin a detach began at: dropping back there re-links nothing

    // This frame.
    ImRect canvas;
    // Left in place after the end of the frame so that get_pin_screen_pos can answer between
    // frames.
    std::map<int, pin_state> pins;
    std::vector<link_state> links;
    std::vector<std::pair<int, ImRect>> node_rects;  // drawing order
    bool hovered = false;
    // Zero draws no map. It is reset at each begin, so the map has to be asked for every frame.
    float minimap_fraction = 0.0f;
    minimap_corner minimap_where = minimap_corner::top_left;

    // Results of the last end_node_editor.
    bool created = false;
    // In drag order, so the start may be an input pin.
    int created_start = 0, created_end = 0;
    bool destroyed = false;
    int destroyed_link = 0;
};

// The editor pointer refers either to the built-in default or to an editor the caller created and
// still has to free.
struct context {
    editor_context default_editor;
    editor_context* editor = &default_editor;

    // The node and attribute being submitted.
    bool in_editor = false;
    bool in_node = false;
    int node_id = 0;
    ImVec2 node_origin;
    // Two splitters because they nest: a node splits its background from its contents while the
    // editor's own split is open.
    ImDrawListSplitter editor_split, node_split;
    float title_bottom = 0.0f;
    bool has_title = false;
    struct attribute {
        int id;
        bool has_pin;
        pin_kind kind;
        ImRect rect;
    };
    std::vector<attribute> node_attributes;
    int attribute_id = 0;
    bool attribute_has_pin = false;
    pin_kind attribute_kind = pin_kind::input;
};

namespace {

thread_local context* g_ctx = nullptr;

editor_context* current_editor() { return g_ctx ? g_ctx->editor : nullptr; }

// A mask of 0 counts as not held, which is why panning and detaching by modifier are off until
// set. All bits of the mask must be down; further keys do no harm.
bool mods_held(int mods) { return mods != 0 && (ImGui::GetIO().KeyMods & mods) == mods; }

ImVec2 grid_origin(const editor_context& e) { return e.canvas.Min + e.panning; }

// Outside a node this does nothing, and end_attribute makes the same check, so the pushes and pops
// stay balanced.
void begin_attribute(int id, bool has_pin, pin_kind kind) {
    if (!g_ctx || !g_ctx->in_node) return;
    g_ctx->attribute_id = id;
    g_ctx->attribute_has_pin = has_pin;
    g_ctx->attribute_kind = kind;
    ImGui::PushID(id);
    ImGui::BeginGroup();
}

void end_attribute() {
    if (!g_ctx || !g_ctx->in_node) return;
    ImGui::EndGroup();
    ImGui::PopID();
    // Only noted here: the pin's x depends on the width of the finished node, so end_node places
    // it.
    g_ctx->node_attributes.push_back({g_ctx->attribute_id, g_ctx->attribute_has_pin, g_ctx->attribute_kind,
                                      ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())});
}

// Pins are no Dear ImGui widgets; each is announced as an item named "##qm_nodes_pin_<id>"
// so that tools driving the UI (and its tests) can find it.
void name_pin(int attribute, ImVec2 pos) {
    char label[40];
    ImFormatString(label, sizeof label, "##qm_nodes_pin_%d", attribute);
    const ImGuiID id = ImGui::GetID(label);
    const ImRect bb(pos - ImVec2(k_pin_hit, k_pin_hit), pos + ImVec2(k_pin_hit, k_pin_hit));
    // Nothing is announced for a pin that is clipped away.
    if (!ImGui::ItemAdd(bb, id)) return;
    ImGuiContext& g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
    (void)g;
}

// Nearest pin within the hit radius, the radius itself included; 0 means none. At equal distance
// the higher id wins, because the map is walked in ascending order.
int hovered_pin(const editor_context& e, ImVec2 m) {
    int best = 0;
    float best_d = k_pin_hit;
    for (const auto& [id, p] : e.pins) {
        const float d = ImSqrt(ImLengthSqr(p.pos - m));
        if (d <= best_d) {
            best_d = d;
            best = id;
        }
    }
    return best;
}

const link_state* find_link(const editor_context& e, int id) {
    for (const auto& l : e.links)
        if (l.id == id) return &l;
    return nullptr;
}

// False when either end has no pin in this frame. Drawing and hit testing then pass over the link,
// and it stays in the list.
bool link_geometry(const editor_context& e, const link_state& l, geometry::curve* c) {
    const auto a = e.pins.find(l.start), b = e.pins.find(l.end);
    if (a == e.pins.end() || b == e.pins.end()) return false;
    // Curves run from the output to the input whichever way round the link was given.
    ImVec2 from = a->second.pos, to = b->second.pos;
    if (a->second.kind == pin_kind::input && b->second.kind == pin_kind::output) std::swap(from, to);
    *c = geometry::link_curve(from, to);
    return true;
}

// Returns an optional, not 0 for none, so 0 remains usable as a link id. Of two links equally
// near, the one submitted later wins.
std::optional<int> hovered_link(const editor_context& e, ImVec2 m) {
    std::optional<int> best;
    float best_d = k_link_hit;
    for (const auto& l : e.links) {
        geometry::curve c;
        if (!link_geometry(e, l, &c)) continue;
        const float d = geometry::distance_to(c, m);
        if (d <= best_d) {
            best_d = d;
            best = l.id;
        }
    }
    return best;
}

// Topmost node under m (drawn last), or false.
bool hovered_node(const editor_context& e, ImVec2 m, int* node) {
    for (auto it = e.node_rects.rbegin(); it != e.node_rects.rend(); ++it)
        if (it->second.Contains(m)) {
            *node = it->first;
            return true;
        }
    return false;
}

// The most recent link at a pin, or null.
const link_state* link_at_pin(const editor_context& e, int pin) {
    for (auto it = e.links.rbegin(); it != e.links.rend(); ++it)
        if (it->start == pin || it->end == pin) return &*it;
    return nullptr;
}

void draw_grid(const editor_context& e, ImDrawList* dl) {
    dl->AddRectFilled(e.canvas.Min, e.canvas.Max, e.style.grid_bg);
    // Only the remainder of the panning matters to a repeating grid. A panning of 50 starts the
    // lines at 2; one of -10 starts at -10, left of the canvas, with the next line at 14.
    const float ox = std::fmod(e.panning.x, k_grid), oy = std::fmod(e.panning.y, k_grid);
    for (float x = e.canvas.Min.x + ox; x < e.canvas.Max.x; x += k_grid)
        dl->AddLine(ImVec2(x, e.canvas.Min.y), ImVec2(x, e.canvas.Max.y), e.style.grid_line);
    for (float y = e.canvas.Min.y + oy; y < e.canvas.Max.y; y += k_grid)
        dl->AddLine(ImVec2(e.canvas.Min.x, y), ImVec2(e.canvas.Max.x, y), e.style.grid_line);
}

// A selected link keeps its selection colour while hovered.
void draw_links(const editor_context& e, ImDrawList* dl, std::optional<int> hovered) {
    for (const auto& l : e.links) {
        geometry::curve c;
        if (!link_geometry(e, l, &c)) continue;
        const bool selected =
            std::find(e.selected_links.begin(), e.selected_links.end(), l.id) != e.selected_links.end();
        const ImU32 col =
            selected ? e.style.link_selected : (hovered == l.id ? e.style.link_hovered : e.style.link);
        dl->AddBezierCubic(c.p0, c.p1, c.p2, c.p3, col, 3.0f);
    }
}

void draw_minimap(const editor_context& e, ImDrawList* dl) {
    if (e.minimap_fraction <= 0.0f || e.node_rects.empty()) return;
    const ImVec2 size = e.canvas.GetSize() * e.minimap_fraction;
    const float margin = 6.0f;
    ImVec2 min;
    switch (e.minimap_where) {
    case minimap_corner::top_left: min = e.canvas.Min + ImVec2(margin, margin); break;
    case minimap_corner::top_right:
        min = ImVec2(e.canvas.Max.x - size.x - margin, e.canvas.Min.y + margin);
        break;
    case minimap_corner::bottom_left:
        min = ImVec2(e.canvas.Min.x + margin, e.canvas.Max.y - size.y - margin);
        break;
    case minimap_corner::bottom_right: min = e.canvas.Max - size - ImVec2(margin, margin); break;
    }
    const ImRect map(min, min + size);
    // The map shows the nodes and the visible part of the canvas together.
    ImRect world = e.canvas;
    for (const auto& nr : e.node_rects) world.Add(nr.second);
    // The smaller ratio makes both directions fit. A world of 2000 by 500 in a map of 200 by 100
    // gets 0.1, fills 200 by 50, and the offset below centres it with 25 pixels above and below.
    const float scale = std::min(size.x / world.GetWidth(), size.y / world.GetHeight());
    const ImVec2 offset = map.Min + (size - world.GetSize() * scale) * 0.5f;
    auto to_map = [&](ImVec2 p) { return offset + (p - world.Min) * scale; };
    dl->AddRectFilled(map.Min, map.Max, e.style.minimap_bg, k_rounding);
    dl->PushClipRect(map.Min, map.Max, true);
    for (const auto& nr : e.node_rects)
        dl->AddRectFilled(to_map(nr.second.Min), to_map(nr.second.Max), e.style.minimap_node, 1.0f);
    // Outline of the part of the graph now visible in the editor.
    dl->AddRect(to_map(e.canvas.Min), to_map(e.canvas.Max), e.style.minimap_view);
    dl->PopClipRect();
}

// Drops selected ids that were not submitted this frame, so get_selected_links does not report
// links the caller has removed. It needs the full link list and therefore runs at the end of the
// frame.
void remember_selection_of_present_links(editor_context& e) {
    auto& s = e.selected_links;
    s.erase(std::remove_if(s.begin(), s.end(), [&](int id) { return find_link(e, id) == nullptr; }), s.end());
}

// Mouse work on the canvas, after every node, pin and link of the frame is known.
void interact(editor_context& e, ImDrawList* dl) {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 m = io.MousePos;
    // One invisible button over the whole canvas gives hover, press and release. It is submitted
    // after the widgets inside nodes, so those get the mouse first. ImMax is there because Dear
    // ImGui asserts on a button of zero size.
    ImGui::SetCursorScreenPos(e.canvas.Min);
    ImGui::InvisibleButton("##qm_nodes_canvas", ImMax(e.canvas.GetSize(), ImVec2(1, 1)));
    e.hovered = ImGui::IsItemHovered();
    const std::optional<int> link_under = e.hovered ? hovered_link(e, m) : std::nullopt;

    // On the press one meaning is chosen, in this order: panning, pin, link, node, empty canvas.
    // The choice is kept in act until release, so a drag that crosses other things does not change
    // its purpose.
    if (ImGui::IsItemActivated()) {
        const int pin = hovered_pin(e, m);
        int node = 0;
        if (mods_held(e.pan_mods)) {
            e.act = action::panning;
        } else if (pin != 0) {
            const link_state* linked = mods_held(e.detach_mods) ? link_at_pin(e, pin) : nullptr;
            e.act = action::dragging_link;
            e.drag_pin = pin;
            e.detached_pin = 0;
            // If link 7 from 101 to 201 is grabbed at 201, it is reported as destroyed, the drag
            // goes on from 101, and 201 is remembered as the detached pin.
            if (linked) {
                e.detached_pin = pin;
                // Detached: the drag carries on from the link's other end.
                e.destroyed = true;
                e.destroyed_link = linked->id;
                e.drag_pin = linked->start == pin ? linked->end : linked->start;
            }
        } else if (link_under) {
            if (mods_held(e.detach_mods)) {
                e.destroyed = true;
                e.destroyed_link = *link_under;
            } else {
                e.selected_links.assign(1, *link_under);
                e.has_selected_node = false;
            }
        } else if (hovered_node(e, m, &node)) {
            e.selected_node = node;
            e.has_selected_node = true;
            e.selected_links.clear();
            e.act = action::dragging_nodes;
        } else {
            e.selected_links.clear();
            e.has_selected_node = false;
        }
    }

    const bool held = ImGui::IsItemActive();
    // There is no zoom here, so mouse pixels add directly to panning and grid positions.
    if (held && e.act == action::panning) e.panning += io.MouseDelta;
    if (held && e.act == action::dragging_nodes && e.has_selected_node) {
        auto it = e.nodes.find(e.selected_node);
        if (it != e.nodes.end()) it->second.grid_pos += io.MouseDelta;
    }
    if (e.act == action::dragging_link) {
        const auto from = e.pins.find(e.drag_pin);
        // The caller may stop submitting the pin's node in the middle of a drag; the drag then
        // ends without a result.
        if (from == e.pins.end()) {
            e.act = action::none;
        } else if (held) {
            // Snap onto a pin the link could end at.
            ImVec2 to = m;
            const int target = hovered_pin(e, m);
            const auto t = e.pins.find(target);
            if (t != e.pins.end() && geometry::can_link({e.drag_pin, from->second.node, from->second.kind},
                                                        {target, t->second.node, t->second.kind}))
                to = t->second.pos;
            // link_curve expects the output first, so a drag begun at an input passes its ends the
            // other way round.
            const bool from_output = from->second.kind == pin_kind::output;
            const geometry::curve c = from_output ? geometry::link_curve(from->second.pos, to)
                                                  : geometry::link_curve(to, from->second.pos);
            dl->AddBezierCubic(c.p0, c.p1, c.p2, c.p3, e.style.link_hovered, 3.0f);
        }
    }
    // Release frame. Links are reported, not added: the caller has to submit the new link itself
    // from the next frame on.
    if (ImGui::IsItemDeactivated()) {
        if (e.act == action::dragging_link) {
            const int target = hovered_pin(e, m);
            const auto a = e.pins.find(e.drag_pin), b = e.pins.find(target);
            // Dropping back onto the detached pin creates nothing, so the user is left with just
            // the detach.
            if (a != e.pins.end() && b != e.pins.end() && target != e.detached_pin &&
                geometry::can_link({e.drag_pin, a->second.node, a->second.kind},
                                   {target, b->second.node, b->second.kind})) {
                // Compared in both directions, since a drag may start at either end of an existing
                // link.
                bool duplicate = false;
                for (const auto& l : e.links)
                    duplicate |= (l.start == e.drag_pin && l.end == target) ||
                                 (l.start == target && l.end == e.drag_pin);
                if (!duplicate) {
                    e.created = true;
                    e.created_start = e.drag_pin;
                    e.created_end = target;
                }
            }
        }
        // Ends panning and node drags as well.
        e.act = action::none;
    }
    // Drawn after the input is handled, so a click shows its selection in the same frame.
    draw_links(e, dl, link_under);
}

}  // namespace

// Only the first context on a thread becomes current by itself; later ones need
// set_current_context.
context* create_context() {
    auto* c = new context();
    if (!g_ctx) g_ctx = c;
    return c;
}

void destroy_context(context* c) {
    // Deleting takes the built-in default editor along, but not editors made with
    // editor_context_create.
    if (!c) c = g_ctx;
    if (!c) return;
    if (g_ctx == c) g_ctx = nullptr;
    delete c;
}

context* get_current_context() { return g_ctx; }
void set_current_context(context* c) { g_ctx = c; }

editor_context* editor_context_create() { return new editor_context(); }

void editor_context_free(editor_context* editor) {
    // Falls back to the default so the current context does not keep a pointer to freed memory.
    // Only the calling thread's current context is checked; another context using this editor must
    // be switched away first.
    if (g_ctx && g_ctx->editor == editor) g_ctx->editor = &g_ctx->default_editor;
    delete editor;
}

void editor_context_set(editor_context* editor) {
    if (g_ctx) g_ctx->editor = editor ? editor : &g_ctx->default_editor;
}

void style_colors_dark() {
    if (editor_context* e = current_editor()) e->style = dark_style();
}
void style_colors_light() {
    if (editor_context* e = current_editor()) e->style = light_style();
}

void set_pan_modifier(int mods) {
    if (editor_context* e = current_editor()) e->pan_mods = mods;
}
void set_detach_modifier(int mods) {
    if (editor_context* e = current_editor()) e->detach_mods = mods;
}

// A second begin before the end is ignored. The editor must not be switched in between, because
// the calls up to end_node_editor look it up again through the context.
void begin_node_editor() {
    if (!g_ctx || g_ctx->in_editor) return;
    editor_context& e = *g_ctx->editor;
    g_ctx->in_editor = true;
    e.pins.clear();
    e.links.clear();
    e.node_rects.clear();
    e.minimap_fraction = 0.0f;
    // Results of the previous frame expire here, so they have to be queried before the next begin.
    e.created = e.destroyed = false;
    ImGui::BeginChild(
        "##qm_nodes_editor", ImVec2(0, 0), false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    e.canvas = ImRect(p, p + ImGui::GetContentRegionAvail());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Channel 0 holds the grid and later the links, channel 1 the nodes and the minimap. Links can
    // thus be drawn after the nodes that fix their ends and still lie beneath them.
    g_ctx->editor_split.Split(dl, 2);
    g_ctx->editor_split.SetCurrentChannel(dl, 0);
    draw_grid(e, dl);
    g_ctx->editor_split.SetCurrentChannel(dl, 1);
}

void end_node_editor() {
    if (!g_ctx || !g_ctx->in_editor) return;
    editor_context& e = *g_ctx->editor;
    // Closes a node left open, so its group, id and split are finished before the editor's are.
    if (g_ctx->in_node) end_node();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    g_ctx->editor_split.SetCurrentChannel(dl, 0);
    interact(e, dl);
    remember_selection_of_present_links(e);
    g_ctx->editor_split.SetCurrentChannel(dl, 1);
    draw_minimap(e, dl);
    g_ctx->editor_split.Merge(dl);
    ImGui::EndChild();
    g_ctx->in_editor = false;
}

void begin_node(int node_id) {
    if (!g_ctx || !g_ctx->in_editor || g_ctx->in_node) return;
    editor_context& e = *g_ctx->editor;
    context& c = *g_ctx;
    c.in_node = true;
    c.node_id = node_id;
    c.has_title = false;
    c.node_attributes.clear();
    // A node seen for the first time gets an entry at grid position (0,0).
    node_state& n = e.nodes[node_id];
    c.node_origin = grid_origin(e) + n.grid_pos;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    c.node_split.Split(dl, 2);
    // Contents go to the upper channel first; end_node fills the lower one with the background
    // once the size is known.
    c.node_split.SetCurrentChannel(dl, 1);
    ImGui::PushID(node_id);
    ImGui::SetCursorScreenPos(c.node_origin + ImVec2(k_node_pad, k_node_pad));
    ImGui::BeginGroup();
}

void end_node() {
    if (!g_ctx || !g_ctx->in_node) return;
    context& c = *g_ctx;
    editor_context& e = *c.editor;
    ImGui::EndGroup();
    ImGui::PopID();
    const ImRect content(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Measured from the node's origin, so padding counts on both sides: content of 100 by 30 gives
    // a body of 116 by 46. An empty node still gets 40 by 20, enough to see and grab.
    const ImRect body(c.node_origin,
                      ImMax(content.Max + ImVec2(k_node_pad, k_node_pad), c.node_origin + ImVec2(40, 20)));
    // Submission order is drawing order, which hovered_node relies on to find the topmost node.
    e.node_rects.emplace_back(c.node_id, body);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    c.node_split.SetCurrentChannel(dl, 0);
    const bool selected = e.has_selected_node && e.selected_node == c.node_id;
    const bool hovered = ImGui::IsWindowHovered() && body.Contains(ImGui::GetIO().MousePos);
    dl->AddRectFilled(body.Min, body.Max, e.style.node_bg, k_rounding);
    if (c.has_title) {
        // Reaches half a padding below the title, the same space that end_node_title_bar reserves
        // before the first attribute.
        const ImRect bar(body.Min, ImVec2(body.Max.x, c.title_bottom + k_node_pad * 0.5f));
        dl->AddRectFilled(bar.Min, bar.Max, hovered ? e.style.title_bar_hovered : e.style.title_bar,
                          k_rounding, ImDrawFlags_RoundCornersTop);
    }
    dl->AddRect(body.Min, body.Max, selected ? e.style.node_selected : e.style.node_border, k_rounding, 0,
                selected ? 2.0f : 1.0f);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const auto& a : c.node_attributes) {
        if (!a.has_pin) continue;
        const ImVec2 pos(a.kind == pin_kind::input ? body.Min.x : body.Max.x, a.rect.GetCenter().y);
        // From here on links can attach to this pin. An attribute id used twice in a frame keeps
        // the later pin.
        e.pins[a.id] = pin_state{c.node_id, a.kind, pos};
        const bool pin_hovered = ImLengthSqr(pos - mouse) <= k_pin_hit * k_pin_hit;
        dl->AddCircleFilled(pos, k_pin_radius, pin_hovered ? e.style.pin_hovered : e.style.pin);
        name_pin(a.id, pos);
    }
    c.node_split.Merge(dl);
    c.in_node = false;
}

void begin_node_title_bar() {
    if (!g_ctx || !g_ctx->in_node) return;
    ImGui::BeginGroup();
}

// Has to run before the first attribute, since the bottom of this group decides how far down the
// bar is painted.
void end_node_title_bar() {
    if (!g_ctx || !g_ctx->in_node) return;
    ImGui::EndGroup();
    g_ctx->has_title = true;
    g_ctx->title_bottom = ImGui::GetItemRectMax().y;
    // A little air between the bar and the first attribute.
    ImGui::Dummy(ImVec2(0, k_node_pad * 0.5f));
}

void begin_input_attribute(int id) { begin_attribute(id, true, pin_kind::input); }
void end_input_attribute() { end_attribute(); }
void begin_output_attribute(int id) { begin_attribute(id, true, pin_kind::output); }
void end_output_attribute() { end_attribute(); }
// The kind is a filler here: without a pin, end_node skips the attribute before reading it.
void begin_static_attribute(int id) { begin_attribute(id, false, pin_kind::input); }
void end_static_attribute() { end_attribute(); }

// Only recorded; the ends are looked up in end_node_editor, so a link may be submitted before its
// nodes.
void link(int link_id, int start_attribute_id, int end_attribute_id) {
    if (!g_ctx || !g_ctx->in_editor) return;
    g_ctx->editor->links.push_back({link_id, start_attribute_id, end_attribute_id});
}

// Takes effect in end_node_editor. The fraction is clamped to 0..1, and 0 shows no map.
void minimap(float fraction, minimap_corner corner) {
    if (!g_ctx || !g_ctx->in_editor) return;
    g_ctx->editor->minimap_fraction = std::clamp(fraction, 0.0f, 1.0f);
    g_ctx->editor->minimap_where = corner;
}

// Reading does not clear the result, so repeated calls in one frame agree. Either pointer may be
// null; when the answer is false neither is written.
bool is_link_created(int* start, int* end) {
    editor_context* e = current_editor();
    if (!e || !e->created) return false;
    if (start) *start = e->created_start;
    if (end) *end = e->created_end;
    return true;
}

bool is_link_destroyed(int* link_id) {
    editor_context* e = current_editor();
    if (!e || !e->destroyed) return false;
    if (link_id) *link_id = e->destroyed_link;
    return true;
}

bool is_editor_hovered() {
    editor_context* e = current_editor();
    return e && e->hovered;
}

int num_selected_links() {
    editor_context* e = current_editor();
    return e ? static_cast<int>(e->selected_links.size()) : 0;
}

// The array needs room for num_selected_links() ids, as nothing here limits the copy.
void get_selected_links(int* ids) {
    editor_context* e = current_editor();
    if (!e || !ids) return;
    std::copy(e->selected_links.begin(), e->selected_links.end(), ids);
}

void clear_link_selection() {
    if (editor_context* e = current_editor()) e->selected_links.clear();
}

// Also works before the node is first submitted, because it creates the entry begin_node will
// find. A call after begin_node shows only in the next frame.
void set_node_grid_space_pos(int node_id, const ImVec2& pos) {
    if (editor_context* e = current_editor()) e->nodes[node_id].grid_pos = pos;
}

ImVec2 get_node_grid_space_pos(int node_id) {
    editor_context* e = current_editor();
    if (!e) return ImVec2(0, 0);
    const auto it = e->nodes.find(node_id);
    return it == e->nodes.end() ? ImVec2(0, 0) : it->second.grid_pos;
}

// Pins are cleared at the start of a frame, so the answer is false from then until the node's
// end_node has run.
bool get_pin_screen_pos(int attribute_id, ImVec2* pos) {
    editor_context* e = current_editor();
    if (!e) return false;
    const auto it = e->pins.find(attribute_id);
    if (it == e->pins.end()) return false;
    if (pos) *pos = it->second.pos;
    return true;
}

// Replaces the offset outright: grid point (10,10) with panning (50,0) lies at (60,10) from the
// canvas corner.
void editor_reset_panning(const ImVec2& pos) {
    if (editor_context* e = current_editor()) e->panning = pos;
}

ImVec2 editor_get_panning() {
    editor_context* e = current_editor();
    return e ? e->panning : ImVec2(0, 0);
}

}  // namespace qm_nodes
