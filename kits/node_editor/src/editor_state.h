#pragma once
// State of one node editor, shared by the drawing code and the settings file.
#include <imgui.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "qm_node_editor/node_editor.h"

namespace qm_node_editor {

struct node_state {
    ImVec2 pos;   // canvas units
    ImVec2 size;  // canvas units, measured when last drawn
    bool selected = false;
};

struct pin_state {
    int node = 0;
    pin_kind kind = pin_kind::input;
    float centre_y = 0.0f;  // layout coordinates of this frame
};

struct link_state {
    int id = 0, start = 0, end = 0;
    ImU32 colour = 0;
    float thickness = 1.0f;
};

struct editor_context {
    std::string settings_file;  // empty: none
    std::unordered_map<int, node_state> nodes;
    std::vector<int> order;  // nodes in the order last drawn (last on top)
    ImVec2 scroll{0, 0};
    float zoom = 1.0f;

    // Input state across frames.
    bool dragging_nodes = false;
    bool panning = false;
    bool box_selecting = false;
    ImVec2 box_start{};
    // Drags follow the mouse from where the button went down, not its per-frame motion.
    ImVec2 press_mouse{};
    ImVec2 press_scroll{};
    std::unordered_map<int, ImVec2> press_positions;  // selected nodes at the press

    // This frame.
    ImVec2 origin{};
    ImVec2 canvas_min{}, canvas_max{};
    ImDrawList* draw_list = nullptr;
    int vtx_start = 0;
    int cmd_start = 0;
    ImVec2 saved_mouse{};
    std::vector<int> drawn;
    std::unordered_map<int, pin_state> pins;
    std::vector<link_state> links;
    int current_node = 0;
    int current_pin = 0;
    pin_kind current_pin_kind = pin_kind::input;
};

bool load_settings(editor_context& ctx);
bool save_settings(const editor_context& ctx);

}  // namespace qm_node_editor
