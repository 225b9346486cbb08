// The gallery's page table, its start page and the process-wide state.
#include "gallery_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Indexed by qm_gui_ext_page, so the rows must keep the order of the enum. Names of two words
// accept a hyphen or an underscore; null marks an unused second spelling.
const qm_gui_ext_page_entry qm_gui_ext_pages[qm_gui_ext_page_count] = {
    {"Inventory", {"inventory", nullptr}},
    {"Markdown", {"markdown", nullptr}},
    {"Text editor", {"text-editor", "text_editor"}},
    {"Node editor", {"node-editor", "node_editor"}},
    {"ImGuizmo", {"imguizmo", nullptr}},
    {"ImPlot3D", {"implot3d", nullptr}},
    {"Web page", {"web-page", "web_page"}},
    {"Remote UI", {"remote-ui", "remote_ui"}},
};

// The row index is the page number: "text_editor" matches the second spelling in row 2 and returns
// 2, while "Markdown" matches nothing and returns 0.
int qm_gui_ext_page_for_value(const char* value) {
    if (value == nullptr || *value == '\0') return qm_gui_ext_page_inventory;
    for (int page = 0; page < qm_gui_ext_page_count; ++page)
        for (const char* accepted : qm_gui_ext_pages[page].env_values)
            if (accepted != nullptr && std::strcmp(accepted, value) == 0) return page;
    return qm_gui_ext_page_inventory;
}

int read_gallery_page() {
    const char* raw = std::getenv("QMDEV_GUI_EXT_DEMO_PAGE");
    if (raw == nullptr) return qm_gui_ext_page_inventory;
    const std::string value(raw);  // the environment may change under a pointer kept longer
    return qm_gui_ext_page_for_value(value.c_str());
}

// Built on the first call and shared from then on; callers keep a reference, not a copy.
qm_gui_ext_shared_state& qm_gui_ext_state() {
    static qm_gui_ext_shared_state state;
    return state;
}
