#pragma once
// Node graphs drawn with Dear ImGui: nodes with title bars and attributes, pins on the
// attributes, links between pins drawn as curves. The caller owns the graph; the editor only
// draws it and reports what the user did (a link dragged between two pins, a link detached,
// the links selected).
//
//     qm_nodes::editor_context_set(editor);
//     qm_nodes::begin_node_editor();
//     qm_nodes::begin_node(1);
//     qm_nodes::begin_node_title_bar(); ImGui::TextUnformatted("Input"); qm_nodes::end_node_title_bar();
//     qm_nodes::begin_output_attribute(101); ImGui::Text("out"); qm_nodes::end_output_attribute();
//     qm_nodes::end_node();
//     ... qm_nodes::link(id, start_attribute, end_attribute) for every link ...
//     qm_nodes::end_node_editor();
//     int a, b;
//     if (qm_nodes::is_link_created(&a, &b)) { ... }
//
// Ids of nodes, attributes and links are the caller's ints, unique within their kind.
// GUI thread only.
#include <imgui.h>

namespace qm_nodes {

struct context;
struct editor_context;

// The kit's context (one per thread of drawing); it also carries a default editor.
context* create_context();  // becomes current when none is
void destroy_context(context* ctx = nullptr);
context* get_current_context();
void set_current_context(context* ctx);

// Editors keep their own panning, node positions and selection.
editor_context* editor_context_create();
void editor_context_free(editor_context* editor);
void editor_context_set(editor_context* editor);  // null: the context's default editor

// Colours of the current editor.
void style_colors_dark();
void style_colors_light();

// Modifier keys (ImGuiKeyModFlags) of the current editor: with `pan` held the left button
// pans the canvas; with `detach` held a click on a linked pin, or on a link, detaches it.
void set_pan_modifier(int mods);
void set_detach_modifier(int mods);

// The editor fills the available region of the current window.
void begin_node_editor();
void end_node_editor();

void begin_node(int node_id);
void end_node();
void begin_node_title_bar();
void end_node_title_bar();

// Attributes: inputs get a pin on the node's left edge, outputs on its right, static ones none.
void begin_input_attribute(int attribute_id);
void end_input_attribute();
void begin_output_attribute(int attribute_id);
void end_output_attribute();
void begin_static_attribute(int attribute_id);
void end_static_attribute();

void link(int link_id, int start_attribute_id, int end_attribute_id);

enum class minimap_corner { top_left, top_right, bottom_left, bottom_right };
// A map of the whole graph in a corner, `fraction` of the editor's size; before end_node_editor.
void minimap(float fraction = 0.2f, minimap_corner corner = minimap_corner::top_left);

// After end_node_editor. A link the user dragged from one pin to another (an output and an
// input of different nodes, not linked yet): the attribute the drag started at and the one
// it ended at.
bool is_link_created(int* started_at_attribute_id, int* ended_at_attribute_id);
// A link the user detached.
bool is_link_destroyed(int* link_id);
bool is_editor_hovered();

int num_selected_links();
void get_selected_links(int* link_ids);  // num_selected_links() ids
void clear_link_selection();

// Positions of a node's top-left corner in grid space (the canvas before panning).
void set_node_grid_space_pos(int node_id, const ImVec2& pos);
ImVec2 get_node_grid_space_pos(int node_id);
// Screen position of a pin's centre as last drawn (for tools and tests); false when unknown.
bool get_pin_screen_pos(int attribute_id, ImVec2* pos);

void editor_reset_panning(const ImVec2& pos);
ImVec2 editor_get_panning();

}  // namespace qm_nodes
