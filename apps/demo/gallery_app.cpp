// The gallery window: heading, page buttons, the page shown; and its registration.
#include "gallery_app.h"

#include <imgui.h>

#include <memory>

#include "gallery_state.h"
#include "gallery_web.h"
#include "gui_host/host.h"
#include "qm_gui/text_demo.h"

qm_gui_ext_demo::qm_gui_ext_demo(std::string name, std::string title, void* user_data, float scale,
                                 uint32_t width, uint32_t height, qm_gui_language language)
    : qmdev_gui_host_lib_module(std::move(name), std::move(title), user_data, scale, width, height,
                                language) {}

// After the close button clears window_open, the next call asks the host to close the module and
// submits no window.
void qm_gui_ext_demo::draw(int window_flags) {
    if (!window_open) {
        qmdev_gui_host::instance().request_module_close(this);
        return;
    }
    ImGui::Begin(title.c_str(), &window_open, window_flags);
    ImGui::TextUnformatted("ImGui extension gallery");
    ImGui::Separator();

    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    // The environment is read once per process; later windows and later changes to the variable do
    // not move the page.
    if (!st.gallery_page) st.gallery_page = read_gallery_page();
    // A reference into the shared state, so a click in one window switches the page in the others
    // too. The buttons come before the switch below, so the window clicked shows the new page in
    // the same frame.
    int& page = *st.gallery_page;
    for (int i = 0; i < qm_gui_ext_page_count; ++i) {
        if (ImGui::RadioButton(qm_gui_ext_pages[i].label, page == i)) page = i;
        // Keeps the buttons on one row, with no SameLine after the last so that the separator
        // starts a new line.
        if (i + 1 < qm_gui_ext_page_count) ImGui::SameLine();
    }
    ImGui::Separator();

    switch (page) {
    // The chosen path is passed in because it belongs to this window; the other pages take no
    // argument.
    case qm_gui_ext_page_inventory: qm_gui_ext_draw_inventory(selected_path); break;
    case qm_gui_ext_page_markdown: qm_gui_ext_draw_markdown(); break;
    case qm_gui_ext_page_text_editor: qm_gui_ext_draw_text_editor(); break;
    case qm_gui_ext_page_node_editor: qm_gui_ext_draw_node_editor(); break;
    case qm_gui_ext_page_imguizmo: qm_gui_ext_draw_imguizmo(); break;
    case qm_gui_ext_page_implot3d: qm_gui_ext_draw_implot3d(); break;
    case qm_gui_ext_page_web_page: qm_gui_ext_draw_web_page(); break;
    case qm_gui_ext_page_remote_ui: qm_gui_ext_draw_remote_ui(); break;
    // An index outside the enum is put back to the inventory, which appears from the next draw.
    default: page = qm_gui_ext_page_inventory; break;
    }
    ImGui::End();
}

void qm_gallery_register_app() {
    gui_app_register(gui_app_define{"", "ext-demo", &qm_gui_text_gallery_app_title, false, nullptr, 0},
                     [](std::string name, std::string title, void* user_data, float scale, uint32_t width,
                        uint32_t height, qm_gui_language language) -> gui_app_module_ptr {
                         return std::make_shared<qm_gui_ext_demo>(std::move(name), std::move(title),
                                                                  user_data, scale, width, height, language);
                     });
}
