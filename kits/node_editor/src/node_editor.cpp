// Node editor drawing and input. Nodes are laid out by Dear ImGui at zoom 1 ("layout"
// coordinates: origin + canvas + scroll); at end the editor's vertices are scaled about the
// canvas origin by the zoom, and the mouse is mapped back the other way while nodes are drawn.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "editor_state.h"

namespace qm_node_editor {

namespace {

// Not owned here: destroy_editor clears it when the editor it points to goes away.
editor_context* g_current = nullptr;

// Padding and pin radius are layout units, so they grow and shrink with the zoom like the node
// itself.
constexpr float k_node_padding = 8.0f;
constexpr float k_pin_radius = 4.0f;
constexpr float k_grid = 32.0f;
// Limits for wheel zooming; the lower one also keeps the divisions by zoom away from zero.
constexpr float k_min_zoom = 0.2f, k_max_zoom = 4.0f;

editor_context& current() {
    IM_ASSERT(g_current != nullptr && "no current node editor");
    return *g_current;
}

// With origin (100,50), scroll (10,0) and zoom 2, canvas point (20,30) has layout position
// (130,80) and screen position (160,110). Scaling the layout position about the origin in end()
// gives the same (160,110), so hit tests and drawing agree.
ImVec2 to_screen(const editor_context& c, ImVec2 canvas) { return c.origin + (canvas + c.scroll) * c.zoom; }
ImVec2 layout_of(const editor_context& c, ImVec2 canvas) { return c.origin + canvas + c.scroll; }
// The inverse of the scaling in end(): with origin (100,50) and zoom 2, screen (160,110) becomes
// layout (130,80).
ImVec2 screen_to_layout(const editor_context& c, ImVec2 screen) {
    return c.origin + (screen - c.origin) / c.zoom;
}

// Topmost node whose last drawn rectangle holds the screen point; 0 when none.
int node_at(const editor_context& c, ImVec2 screen) {
    // The back of the order is the top, so the search runs backwards and the first hit wins.
    // Rectangles use the size that end_node last measured.
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it) {
        const auto found = c.nodes.find(*it);
        if (found == c.nodes.end()) continue;
        const ImVec2 a = to_screen(c, found->second.pos);
        const ImRect r(a, a + found->second.size * c.zoom);
        if (r.Contains(screen)) return *it;
    }
    // Callers read 0 as empty canvas, so a node needs a nonzero id to be clicked.
    return 0;
}

// Runs in begin, before any node is submitted, so it sees the real screen mouse and the node sizes
// of an earlier frame. Changes to scroll, zoom and positions made here already apply to the frame
// about to be drawn.
void handle_input(editor_context& c, const ImRect& canvas, ImGuiID id, const char* label) {
    ImGuiIO& io = ImGui::GetIO();
    bool hovered = false, held = false;
    ImGui::ItemAdd(canvas, id);
    // PressedOnClick reports the button going down, not its release; the blocks below need that
    // moment to record where a drag starts.
    const bool pressed =
        ImGui::ButtonBehavior(canvas, id, &hovered, &held,
                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                  ImGuiButtonFlags_PressedOnClick);
    {
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
        (void)g;
    }

    if (hovered && io.MouseWheel != 0.0f) {
        // One wheel step multiplies the zoom by 1.15 and two by about 1.32; a step back divides by
        // the same factor.
        const float zoom = std::clamp(c.zoom * std::pow(1.15f, io.MouseWheel), k_min_zoom, k_max_zoom);
        // Keep the canvas point under the mouse where it is.
        const ImVec2 at = (io.MousePos - c.origin) / c.zoom - c.scroll;
        c.zoom = zoom;
        // Solves to_screen for the scroll. With the mouse 200 pixels right of the origin, zoom 1
        // and scroll 0, the point is 200; at zoom 1.15 the scroll becomes about -26.1, and (200 -
        // 26.1) * 1.15 is 200 again.
        c.scroll = (io.MousePos - c.origin) / c.zoom - at;
    }
    if (pressed && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        c.panning = true;
        c.press_mouse = io.MousePos;
        c.press_scroll = c.scroll;
    }
    if (c.panning) {
        // Asks for the button, not for hovering, so a pan goes on outside the canvas. Mouse pixels
        // are divided by the zoom because scroll is in canvas units: 100 pixels at zoom 2 scroll
        // by 50.
        if (ImGui::IsMouseDown(ImGuiMouseButton_Right))
            c.scroll = c.press_scroll + (io.MousePos - c.press_mouse) / c.zoom;
        else c.panning = false;
    }

    if (pressed && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const int hit = node_at(c, io.MousePos);
        if (hit != 0) {
            node_state& n = c.nodes[hit];
            // A plain click on a node that is already selected changes nothing, so that a group of
            // selected nodes can be dragged by any one of them.
            if (io.KeyCtrl) {
                n.selected = !n.selected;
            } else if (!n.selected) {
                for (auto& [nid, other] : c.nodes) other.selected = false;
                n.selected = true;
            }
            // A Ctrl click that has just deselected the node starts no drag.
            c.dragging_nodes = n.selected;
            c.press_mouse = io.MousePos;
            // Snapshot of where each selected node stood. While the drag lasts, positions are
            // recomputed from it every frame, so a set_node_position on a dragged node is
            // overwritten at the next begin.
            c.press_positions.clear();
            for (auto& [nid, other] : c.nodes)
                if (other.selected) c.press_positions[nid] = other.pos;
            // The clicked node comes to the front.
            c.order.erase(std::remove(c.order.begin(), c.order.end(), hit), c.order.end());
            // The back is where node_at looks first, and end() keeps the relative order of the
            // nodes it finds here.
            c.order.push_back(hit);
        } else {
            // With Ctrl the old selection stays and the box adds to it.
            if (!io.KeyCtrl)
                for (auto& [nid, other] : c.nodes) other.selected = false;
            c.box_selecting = true;
            c.box_start = io.MousePos;
        }
    }
    if (c.dragging_nodes) {
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const ImVec2 moved = (io.MousePos - c.press_mouse) / c.zoom;
            for (const auto& [nid, start] : c.press_positions) c.nodes[nid].pos = start + moved;
        } else {
            c.dragging_nodes = false;
        }
    }
    // The selection changes only on release. The corners are sorted, so the box may be drawn in
    // any direction; touching a node is enough, and nodes outside the box keep their state.
    if (c.box_selecting && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        c.box_selecting = false;
        ImRect box(ImMin(c.box_start, io.MousePos), ImMax(c.box_start, io.MousePos));
        for (auto& [nid, n] : c.nodes) {
            const ImVec2 a = to_screen(c, n.pos);
            if (box.Overlaps(ImRect(a, a + n.size * c.zoom))) n.selected = true;
        }
    }
}

// Draws in layout coordinates, where the visible area is the canvas divided by the zoom: a canvas
// 800 pixels wide at zoom 0.5 needs 1600 units, which end() shrinks back to 800.
void draw_grid(const editor_context& c, ImDrawList* dl, const ImRect& layout_rect) {
    dl->AddRectFilled(layout_rect.Min, layout_rect.Max, IM_COL32(32, 34, 40, 255));
    const ImU32 line = IM_COL32(60, 64, 72, 255);
    const ImVec2 offset = c.origin + c.scroll;
    // First grid line at or left of the edge. With the edge at 100 and the offset at 110,
    // floor(-10 / 32) is -1, so lines start at 78 and the strip before 110 is covered too.
    const float x0 = offset.x + std::floor((layout_rect.Min.x - offset.x) / k_grid) * k_grid;
    for (float x = x0; x < layout_rect.Max.x; x += k_grid)
        dl->AddLine(ImVec2(x, layout_rect.Min.y), ImVec2(x, layout_rect.Max.y), line);
    const float y0 = offset.y + std::floor((layout_rect.Min.y - offset.y) / k_grid) * k_grid;
    for (float y = y0; y < layout_rect.Max.y; y += k_grid)
        dl->AddLine(ImVec2(layout_rect.Min.x, y), ImVec2(layout_rect.Max.x, y), line);
}

// Merged in this order, later ones on top. Node frames and links are drawn after the contents,
// once sizes are known, and still end up beneath them.
enum channel { ch_background, ch_links, ch_nodes, ch_content, ch_count };

}  // namespace

// A null cfg uses the default file name, while a cfg whose settings_file is null leaves the name
// empty, which loading and saving take as no file. A failed load is ignored, so a first run starts
// from defaults. The new editor does not become current.
editor_context* create_editor(const config* cfg) {
    auto* ctx = new editor_context;
    const config defaults;
    const char* file = cfg != nullptr ? cfg->settings_file : defaults.settings_file;
    if (file != nullptr) ctx->settings_file = file;
    load_settings(*ctx);
    return ctx;
}

// The only place where settings are written, so an editor that is never destroyed saves nothing.
// Clearing the current pointer lets a later call hit the assert in current() instead of freed
// memory.
void destroy_editor(editor_context* ctx) {
    if (ctx == nullptr) return;
    save_settings(*ctx);
    if (g_current == ctx) g_current = nullptr;
    delete ctx;
}

void set_current_editor(editor_context* ctx) { g_current = ctx; }
editor_context* get_current_editor() { return g_current; }

// Creates the entry for an unknown id, so a node can be placed before its first begin_node. The
// getters below only look up and answer with (0,0) or false.
void set_node_position(int id, const ImVec2& pos) { current().nodes[id].pos = pos; }
ImVec2 get_node_position(int id) {
    const auto it = current().nodes.find(id);
    return it == current().nodes.end() ? ImVec2(0, 0) : it->second.pos;
}
bool is_node_selected(int id) {
    const auto it = current().nodes.find(id);
    return it != current().nodes.end() && it->second.selected;
}
float get_zoom() { return current().zoom; }
ImVec2 get_scroll() { return current().scroll; }

void begin(const char* id, const ImVec2& size) {
    editor_context& c = current();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(
        id, size, false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect canvas = window->InnerRect;
    c.origin = canvas.Min;
    c.canvas_min = canvas.Min;
    c.canvas_max = canvas.Max;
    // Must come before anything derived from scroll or zoom, such as layout_rect below, or the
    // frame would mix the old view with the new.
    handle_input(c, canvas, window->GetID("##qm_node_canvas"), id);

    c.draw_list = window->DrawList;
    // end() scales vertices from this index on, which leaves alone what the window's draw list
    // already held.
    c.vtx_start = c.draw_list->VtxBuffer.Size;
    c.cmd_start = c.draw_list->CmdBuffer.Size;
    const ImRect layout_rect(screen_to_layout(c, canvas.Min), screen_to_layout(c, canvas.Max));
    // Not intersected with the window's own clip rectangle: below zoom 1 the layout area is larger
    // than the window and would be cut off before it is scaled down.
    ImGui::PushClipRect(layout_rect.Min, layout_rect.Max, false);
    c.draw_list->ChannelsSplit(ch_count);
    c.draw_list->ChannelsSetCurrent(ch_background);
    draw_grid(c, c.draw_list, layout_rect);
    c.draw_list->ChannelsSetCurrent(ch_content);
    // The canvas is dark whatever the theme: node contents get a light text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(225, 230, 236, 255));
    // Widgets inside nodes see the mouse in layout coordinates.
    ImGuiIO& io = ImGui::GetIO();
    // end() puts this back, so each begin needs its end; otherwise the rest of the application
    // would see the mapped mouse.
    c.saved_mouse = io.MousePos;
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = screen_to_layout(c, io.MousePos);
    // Pins live for one frame, so link() finds only those submitted since this begin.
    c.drawn.clear();
    c.pins.clear();
    c.links.clear();
}

// Starts the contents inside the padding, and end_node adds the same padding on the far side. The
// pushed id keeps equal widget labels in different nodes apart.
void begin_node(int id) {
    editor_context& c = current();
    c.current_node = id;
    node_state& n = c.nodes[id];
    ImGui::SetCursorScreenPos(layout_of(c, n.pos) + ImVec2(k_node_padding, k_node_padding));
    ImGui::PushID(id);
    ImGui::BeginGroup();
}

// The frame can only be drawn now that the group has given the content's size; the channel puts it
// behind the contents.
void end_node() {
    editor_context& c = current();
    ImGui::EndGroup();
    ImGui::PopID();
    node_state& n = c.nodes[c.current_node];
    const ImVec2 min = layout_of(c, n.pos);
    const ImVec2 max = ImGui::GetItemRectMax() + ImVec2(k_node_padding, k_node_padding);
    // Layout runs at zoom 1, so this difference is in canvas units. node_at and the box selection
    // scale it by the zoom themselves.
    n.size = max - min;
    ImDrawList* dl = c.draw_list;
    dl->ChannelsSetCurrent(ch_nodes);
    dl->AddRectFilled(min, max, IM_COL32(52, 58, 70, 240), 4.0f);
    dl->AddRect(min, max, n.selected ? IM_COL32(255, 176, 50, 255) : IM_COL32(110, 120, 135, 255), 4.0f, 0,
                n.selected ? 2.0f : 1.0f);
    // Pins sit on the node's edges: inputs left, outputs right.
    for (const auto& [pid, p] : c.pins) {
        // The map holds the pins of all nodes submitted so far this frame.
        if (p.node != c.current_node) continue;
        const float x = p.kind == pin_kind::input ? min.x : max.x;
        dl->AddCircleFilled(ImVec2(x, p.centre_y), k_pin_radius, IM_COL32(200, 210, 220, 255));
    }
    dl->ChannelsSetCurrent(ch_content);
    c.drawn.push_back(c.current_node);
    c.current_node = 0;
}

void begin_pin(int id, pin_kind kind) {
    editor_context& c = current();
    c.current_pin = id;
    c.current_pin_kind = kind;
    ImGui::BeginGroup();
}

// Needs to run between begin_node and end_node, since the pin is filed under the current node.
// Only the height is kept: the x follows from the node's edge, which is not known until end_node.
// A repeated pin id replaces the earlier pin.
void end_pin() {
    editor_context& c = current();
    ImGui::EndGroup();
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    c.pins[c.current_pin] = pin_state{c.current_node, c.current_pin_kind, r.GetCenter().y};
}

// Only records the link, for drawing in end(). Both pins must already be closed with end_pin in
// this frame.
bool link(int id, int start_pin, int end_pin, const ImVec4& colour, float thickness) {
    editor_context& c = current();
    if (!c.pins.count(start_pin) || !c.pins.count(end_pin)) return false;
    c.links.push_back(link_state{id, start_pin, end_pin, ImGui::ColorConvertFloat4ToU32(colour), thickness});
    return true;
}

void end() {
    editor_context& c = current();
    ImDrawList* dl = c.draw_list;
    dl->ChannelsSetCurrent(ch_links);
    // Inputs sit on the left edge and outputs on the right, the same places where end_node draws
    // the circles.
    const auto anchor = [&](int pin) {
        const pin_state& p = c.pins[pin];
        const node_state& n = c.nodes[p.node];
        const ImVec2 min = layout_of(c, n.pos);
        return ImVec2(p.kind == pin_kind::input ? min.x : min.x + n.size.x, p.centre_y);
    };
    for (const link_state& l : c.links) {
        const ImVec2 a = anchor(l.start), b = anchor(l.end);
        // Half the horizontal distance, but at least 30: pins 200 apart bend by 100, pins 20 apart
        // by 30.
        const float bend = std::max(std::fabs(b.x - a.x) * 0.5f, 30.0f);
        dl->AddBezierCubic(a, a + ImVec2(bend, 0), b - ImVec2(bend, 0), b, l.colour, l.thickness);
    }
    // Brings the commands of all channels back into CmdBuffer, where the clip rectangle loop below
    // expects them, so it has to happen before the scaling.
    dl->ChannelsMerge();
    ImGui::PopClipRect();
    ImGui::PopStyleColor();

    // Scale what was drawn about the canvas origin; clip rectangles map back to the canvas.
    if (c.zoom != 1.0f) {
        for (int i = c.vtx_start; i < dl->VtxBuffer.Size; ++i) {
            ImDrawVert& v = dl->VtxBuffer[i];
            v.pos = c.origin + (v.pos - c.origin) * c.zoom;
        }
        for (int i = c.cmd_start; i < dl->CmdBuffer.Size; ++i) {
            ImVec4& r = dl->CmdBuffer[i].ClipRect;
            r = ImVec4(c.origin.x + (r.x - c.origin.x) * c.zoom, c.origin.y + (r.y - c.origin.y) * c.zoom,
                       c.origin.x + (r.z - c.origin.x) * c.zoom, c.origin.y + (r.w - c.origin.y) * c.zoom);
        }
    }
    ImGuiIO& io = ImGui::GetIO();
    // Restored before the selection box below, which is drawn in screen coordinates.
    io.MousePos = c.saved_mouse;
    ImGuiWindow* window = ImGui::GetCurrentWindow();

    // Nodes not drawn this frame keep their place in the order; drawn ones follow it.
    std::vector<int> order;
    // Keeps the stacking of nodes that were drawn, including one just clicked to the back of the
    // list; newly drawn nodes are appended and so count as topmost.
    for (int id : c.order)
        if (std::find(c.drawn.begin(), c.drawn.end(), id) != c.drawn.end()) order.push_back(id);
    for (int id : c.drawn)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    c.order = std::move(order);

    // Each node is an item in screen coordinates, for keyboard-less tools that look for it.
    ImGuiContext& g = *GImGui;
    for (int id : c.order) {
        const node_state& n = c.nodes[id];
        const ImVec2 a = to_screen(c, n.pos);
        const ImGuiID item = window->GetID(id);
        char label[32];
        ImFormatString(label, sizeof label, "##qm_node_%d", id);
        if (ImGui::ItemAdd(ImRect(a, a + n.size * c.zoom), item, nullptr, ImGuiItemFlags_NoNav))
            IMGUI_TEST_ENGINE_ITEM_INFO(item, label, 0);
    }
    (void)g;
    // Added after the scaling loops, so it stays in screen pixels whatever the zoom.
    if (c.box_selecting) {
        dl->AddRectFilled(c.box_start, io.MousePos, IM_COL32(80, 140, 220, 50));
        dl->AddRect(c.box_start, io.MousePos, IM_COL32(80, 140, 220, 200));
    }
    ImGui::EndChild();
}

}  // namespace qm_node_editor
