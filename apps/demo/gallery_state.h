#pragma once
// What every extension gallery window shares for the life of the process: the page shown,
// the code editor and its text, the node editor, the gizmo's matrices, the helix points and
// the web page's URL and status. GUI thread only.
#include <memory>
#include <optional>

#include "qm_code_editor/code_editor.h"

namespace qm_node_editor {
struct editor_context;
}

enum qm_gui_ext_page : int {
    qm_gui_ext_page_inventory,
    qm_gui_ext_page_markdown,
    qm_gui_ext_page_text_editor,
    qm_gui_ext_page_node_editor,
    qm_gui_ext_page_imguizmo,
    qm_gui_ext_page_implot3d,
    qm_gui_ext_page_web_page,
    qm_gui_ext_page_remote_ui,
    qm_gui_ext_page_count
};

struct qm_gui_ext_page_entry {
    const char* label;          // radio button
    const char* env_values[2];  // accepted values of QMDEV_GUI_EXT_DEMO_PAGE (null: none)
};
extern const qm_gui_ext_page_entry qm_gui_ext_pages[qm_gui_ext_page_count];

// Page for a value of the start page variable: exact, case-sensitive, whole value; null,
// empty and unknown values give the inventory.
int qm_gui_ext_page_for_value(const char* value);
// The start page from the environment.
int read_gallery_page();

struct qm_gui_ext_shared_state {
    std::optional<int> gallery_page;  // read from the environment at the first draw
    std::unique_ptr<qm_code_editor::editor> code_editor;
    bool code_editor_ready = false;
    qm_node_editor::editor_context* node_editor = nullptr;  // never destroyed
    bool node_positions_placed = false;
    float gizmo_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 6, 1};
    float gizmo_object[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool helix_ready = false;
    float helix_x[96] = {}, helix_y[96] = {}, helix_z[96] = {};
    char web_url[256] = "http://127.0.0.1:8080/";
    const char* web_status = "Idle";
};

qm_gui_ext_shared_state& qm_gui_ext_state();
