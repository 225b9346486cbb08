#pragma once
// The demo app "demo": the host's showcase and smoke test in one window (title bar, texts in
// nine scripts, an input field, a slider, the custom buttons, a click counter, the frame rate,
// a plot, a node graph and a picture). Several may run at once; the graph and the plot data
// are shared by all of them.
#include <string>

#include "gui_host/module.h"
#include "gui_ui/img_loader.h"
#include "gui_ui/widgets.h"

class qm_gui_demo : public qmdev_gui_host_lib_module {
public:
    qm_gui_demo(std::string name, std::string title, void* user_data, float scale, uint32_t width,
                uint32_t height, qm_gui_language language);

    void on_start() override;
    void on_close() override;
    void on_language_changed() override;
    void draw(int window_flags) override;

    qm_gui_img_loader picture;
    std::string label;  // rebuilt with the language; not shown
    bool window_open = true;
    char name_input[100] = "";
    float slider_value = 0.0f;
    int click_count = 0;
    qm_gui_button_icons icons;

private:
    void rebuild_label();
};

// Adds "demo" to the app registry.
void qm_demo_register_app();
