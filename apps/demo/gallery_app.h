#pragma once
// The extension gallery: one window showing, page by page, the UI kits the library carries.
// Several windows may be open; they share the page and every page's state.
#include <string>

#include "gui_host/module.h"

class qm_gui_ext_demo : public qmdev_gui_host_lib_module {
public:
    qm_gui_ext_demo(std::string name, std::string title, void* user_data, float scale, uint32_t width,
                    uint32_t height, qm_gui_language language);

    void draw(int window_flags) override;

    bool window_open = true;    // cleared by the window's close button
    std::string selected_path;  // last file confirmed in the file dialog
};

// Adds "ext-demo" to the app registry.
void qm_gallery_register_app();

// The pages (GUI thread, inside the gallery window).
void qm_gui_ext_draw_inventory(std::string& selected_path);
void qm_gui_ext_draw_markdown();
void qm_gui_ext_draw_text_editor();
void qm_gui_ext_draw_node_editor();
void qm_gui_ext_draw_imguizmo();
void qm_gui_ext_draw_implot3d();
void qm_gui_ext_draw_remote_ui();
