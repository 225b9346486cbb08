/*
 * Draws an empty application window for the GUI host and registers the factory that creates it.
 * The title strip is given window_open and clears it when its close button is used. The next draw
 * sees the cleared flag and asks the host to close the module instead of drawing.
 */
#include "qm_gui_sim.h"

#include <imgui.h>

#include <memory>

#include "gui_host/host.h"
#include "gui_ui/images.h"
#include "gui_ui/widgets.h"

qm_gui_sim::qm_gui_sim(std::string name, std::string title, void* user_data, float scale, uint32_t width,
                       uint32_t height, qm_gui_language language)
    : qmdev_gui_host_lib_module(std::move(name), std::move(title), user_data, scale, width, height,
                                language) {
    wants_tick = false;
}

void qm_gui_sim::draw(int window_flags) {
    if (!window_open) {
        qmdev_gui_host::instance().request_module_close(this);
        return;
    }
    // Beside the launcher the window would otherwise start as a sliver the size of its strip;
    // a direct launch has its placement set by the host already.
    if (window_flags == 0) ImGui::SetNextWindowSize(ImVec2(480.0f, 320.0f), ImGuiCond_FirstUseEver);
    // Must come before Begin, since it shapes the next window. The matching note call follows
    // inside that window, and both work on the same window_fit.
    qm_gui_fit_next_app_window(window_fit, window_flags != 0, false);
    ImGui::Begin(title.c_str(), &window_open,
                 window_flags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse);
    qm_gui_note_app_window(window_fit);
    qm_gui_title_bar(title.c_str(), &window_open);
    ImGui::End();
}

void qm_placeholder_register_app() {
    // The factory captures nothing, so it can be stored and called long after this function has
    // returned.
    gui_app_register(gui_app_define{"Sim", "rt-sim", nullptr, true, qm_gui_images::sim_icon.bytes,
                                    qm_gui_images::sim_icon.size},
                     [](std::string name, std::string title, void* user_data, float scale, uint32_t width,
                        uint32_t height, qm_gui_language language) -> gui_app_module_ptr {
                         return std::make_shared<qm_gui_sim>(std::move(name), std::move(title), user_data,
                                                             scale, width, height, language);
                     });
}
