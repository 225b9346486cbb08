#pragma once
// Placeholder of a simulation app: an empty window with the title strip and its close button.
#include "gui_host/module.h"
#include "gui_ui/app_window.h"

class qm_gui_sim : public qmdev_gui_host_lib_module {
public:
    qm_gui_sim(std::string name, std::string title, void* user_data, float scale, uint32_t width,
               uint32_t height, qm_gui_language language);

    void draw(int window_flags) override;

    bool window_open = true;  // cleared by the title strip's close button

    qm_gui_app_window_fit window_fit;  // kept inside the OS window, clear of the launcher's buttons
};

// Adds "rt-sim" to the app registry.
void qm_placeholder_register_app();
