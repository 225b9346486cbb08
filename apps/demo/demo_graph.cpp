/*
 * Keeps links between fixed attribute ids, computes the values they carry and draws them in a node
 * editor. A call to draw evaluates the links, submits the nodes and links, and then applies the
 * user's changes through connect and remove_link, so a changed link shows in the next frame.
 * connect holds each input to one permitted link, and evaluate relies on that instead of checking
 * sources again.
 */
#include "demo_graph.h"

#include <imgui.h>

#include <algorithm>

#include "qm_nodes/nodes.h"

namespace qm_gui_demo_graph {

namespace {

bool is_output(int a) { return a == input_value_out || a == multiply_out; }
bool is_input(int a) { return a == multiply_in || a == output_in; }

// The permitted pairs form no cycle, which lets evaluate work in one pass from left to right.
bool input_accepts(int input, int output) {
    if (input == multiply_in) return output == input_value_out;
    if (input == output_in) return output == input_value_out || output == multiply_out;
    return false;
}

bool has_link(const graph& g, int start, int end) {
    return std::any_of(g.links.begin(), g.links.end(),
                       [&](const link& l) { return l.start == start && l.end == end; });
}
bool ends_at(const graph& g, int end) {
    return std::any_of(g.links.begin(), g.links.end(), [&](const link& l) { return l.end == end; });
}

constexpr float k_field_width = 140.0f;

void value_field(const char* label, float* v) {
    ImGui::SetNextItemWidth(k_field_width);
    ImGui::DragFloat(label, v, 0.01f, -10.0f, 10.0f, "%.3f");
}

}  // namespace

graph& shared_graph() {
    static graph g;
    return g;
}

bool connect(graph& g, int a, int b) {
    int output = a, input = b;
    // Swaps only a fully reversed pair: (201, 101) becomes output 101, input 201. Two inputs or
    // two outputs stay as they are and fail the next test.
    if (is_input(a) && is_output(b)) std::swap(output, input);
    if (!is_output(output) || !is_input(input) || !input_accepts(input, output)) return false;
    // Erasing before adding keeps one link per input. With link 1 from 101 to 301, connecting 202
    // to 301 removes it and stores link 2; repeating an existing link just gives it a new id.
    std::erase_if(g.links, [&](const link& l) { return l.start == input || l.end == input; });
    g.links.push_back({g.next_link_id++, output, input});
    return true;
}

// An unknown id changes nothing, so the same link may be reported by both removal paths in draw.
void remove_link(graph& g, int link_id) {
    std::erase_if(g.links, [&](const link& l) { return l.id == link_id; });
}

// The input value, factor, editor and style survive. Restarting the ids causes no clash because
// the links are emptied too.
void reset(graph& g) {
    g.links.clear();
    g.next_link_id = 1;
    g.positions_placed = false;
}

// Unlinked inputs read 0. With the defaults 0.25 and 2.0 and both links in place, Multiply gives
// 0.5 and Output shows 0.5; with 101 joined straight to 301, Output shows 0.25.
values evaluate(const graph& g) {
    values v{};
    v.multiply_in = ends_at(g, multiply_in) ? g.input_value : 0.0f;
    v.multiply_out = g.factor * v.multiply_in;
    if (has_link(g, multiply_out, output_in)) v.output_in = v.multiply_out;
    else if (ends_at(g, output_in)) v.output_in = g.input_value;
    return v;
}

void draw(graph& g) {
    if (!g.editor) g.editor = qm_nodes::editor_context_create();
    qm_nodes::editor_context_set(g.editor);
    if (!g.style_applied) {
        qm_nodes::style_colors_light();
        qm_nodes::set_pan_modifier(ImGuiKeyModFlags_Alt);
        qm_nodes::set_detach_modifier(ImGuiKeyModFlags_Ctrl);
        g.style_applied = true;
    }
    // Done once per reset, otherwise nodes the user has dragged would jump back on each frame.
    if (!g.positions_placed) {
        qm_nodes::set_node_grid_space_pos(1, ImVec2(20, 80));
        qm_nodes::set_node_grid_space_pos(2, ImVec2(260, 60));
        qm_nodes::set_node_grid_space_pos(3, ImVec2(520, 80));
        g.positions_placed = true;
    }
    if (ImGui::Button("Reset graph###qm_gui_demo_imnodes_reset")) {
        reset(g);
        qm_nodes::editor_reset_panning(ImVec2(0, 0));
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("Drag pins to create links. Del: delete selected links. Alt+LMB: pan");

    // Computed after the reset button, so a reset already counts here. A field edited further down
    // reaches these results in the next frame.
    const values v = evaluate(g);
    ImGui::BeginChild("###qm_gui_demo_imnodes_editor", ImVec2(0, 360), true);
    qm_nodes::begin_node_editor();

    qm_nodes::begin_node(1);
    qm_nodes::begin_node_title_bar();
    ImGui::TextUnformatted("Input");
    qm_nodes::end_node_title_bar();
    qm_nodes::begin_static_attribute(1001);
    value_field("value###qm_gui_demo_imnodes_value", &g.input_value);
    qm_nodes::end_static_attribute();
    qm_nodes::begin_output_attribute(input_value_out);
    ImGui::Text("out: %.3f", g.input_value);
    qm_nodes::end_output_attribute();
    qm_nodes::end_node();

    qm_nodes::begin_node(2);
    qm_nodes::begin_node_title_bar();
    ImGui::TextUnformatted("Multiply");
    qm_nodes::end_node_title_bar();
    qm_nodes::begin_input_attribute(multiply_in);
    ImGui::Text("in: %.3f", v.multiply_in);
    qm_nodes::end_input_attribute();
    qm_nodes::begin_static_attribute(2001);
    value_field("x###qm_gui_demo_imnodes_factor", &g.factor);
    qm_nodes::end_static_attribute();
    qm_nodes::begin_output_attribute(multiply_out);
    ImGui::Text("out: %.3f", v.multiply_out);
    qm_nodes::end_output_attribute();
    qm_nodes::end_node();

    qm_nodes::begin_node(3);
    qm_nodes::begin_node_title_bar();
    ImGui::TextUnformatted("Output");
    qm_nodes::end_node_title_bar();
    qm_nodes::begin_input_attribute(output_in);
    ImGui::Text("in: %.3f", v.output_in);
    qm_nodes::end_input_attribute();
    qm_nodes::end_node();

    for (const link& l : g.links) qm_nodes::link(l.id, l.start, l.end);
    qm_nodes::minimap(0.2f, qm_nodes::minimap_corner::top_right);
    qm_nodes::end_node_editor();
    ImGui::EndChild();

    // Changes are collected after the editor has closed, so g.links is not altered while the loop
    // above walks it.
    int a = 0, b = 0, id = 0;
    if (qm_nodes::is_link_created(&a, &b)) connect(g, a, b);
    if (qm_nodes::is_link_destroyed(&id)) remove_link(g, id);
    if (ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Delete))) {
        // The buffer is sized from the selection count first, because get_selected_links receives
        // only a pointer.
        std::vector<int> selected(static_cast<size_t>(qm_nodes::num_selected_links()));
        qm_nodes::get_selected_links(selected.data());
        for (int s : selected) remove_link(g, s);
    }
}

}  // namespace qm_gui_demo_graph
