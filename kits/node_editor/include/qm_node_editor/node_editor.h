#pragma once
// Node editor kit: a pannable, zoomable canvas of nodes with input and output pins and links
// between them. Calls go to the current editor context, between begin and end:
//
//     begin("graph", size); begin_node(1); ... begin_pin(2, pin_kind::output); ... end_pin();
//     end_node(); link(100, 2, 3); end();
//
// Node positions are canvas units; the user drags nodes and selects them with the left button
// (Ctrl toggles, a drag on empty canvas selects by box), pans with the right button and zooms
// with the wheel.
#include <imgui.h>

#include <string>

namespace qm_node_editor {

enum class pin_kind { input, output };

struct config {
    // Node positions and the view are read from this file when the editor is created and
    // written when it is destroyed; null keeps nothing.
    const char* settings_file = "node_editor.ini";
};

struct editor_context;

editor_context* create_editor(const config* cfg = nullptr);
void destroy_editor(editor_context* ctx);
void set_current_editor(editor_context* ctx);  // null: none
editor_context* get_current_editor();

void begin(const char* id, const ImVec2& size = ImVec2(0, 0));
void end();
void begin_node(int id);
void end_node();
void begin_pin(int id, pin_kind kind);
void end_pin();
// A link drawn from an output pin to an input pin; false when either pin was not submitted.
bool link(int id, int start_pin, int end_pin, const ImVec4& colour = ImVec4(1, 1, 1, 1),
          float thickness = 1.0f);

// On the current editor, inside or outside begin/end.
void set_node_position(int id, const ImVec2& canvas_pos);
ImVec2 get_node_position(int id);
bool is_node_selected(int id);
float get_zoom();
ImVec2 get_scroll();  // canvas offset in canvas units

}  // namespace qm_node_editor
