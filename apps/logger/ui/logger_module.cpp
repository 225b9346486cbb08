// The logger workbench module: its registration, window and header.
#include "logger_module.h"

#include <imgui.h>

#include "gui_host/host.h"
#include "gui_ui/app_window.h"
#include "gui_ui/widgets.h"
#include "qm_gui/text.h"
#include "ui_workbench.h"

using qm_logger::ui_workbench;

qm_gui_logger::qm_gui_logger(std::string name_, std::string title_, void* user_data_, float scale_,
                             uint32_t width_, uint32_t height_, qm_gui_language language_)
    : qmdev_gui_host_lib_module(std::move(name_), std::move(title_), user_data_, scale_, width_, height_,
                                language_) {
    wants_tick = false;
}

// The workbench holds a pointer to this module, so it is torn down here while the other members
// and the base class still exist. After on_close it is already empty and the reset does nothing.
qm_gui_logger::~qm_gui_logger() { workbench.reset(); }

void qm_gui_logger::on_start() {
    // The old workbench (if any) closes its session before the new one exists.
    workbench.reset();
    workbench = std::make_unique<ui_workbench>(this);
}

void qm_gui_logger::on_close() { workbench.reset(); }

void qm_gui_logger::draw(int window_flags) {
    // The close button clears the flag while the window is being drawn, so the close request goes
    // out on the next draw, outside Begin and End.
    if (!open) {
        qmdev_gui_host::instance().request_module_close(this);
        return;
    }
    qm_gui_fit_next_app_window(window_fit, qmdev_gui_host::instance().direct_launch());
    const int flags = window_flags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                      ImGuiWindowFlags_NoScrollWithMouse;
    // End must follow Begin even when it returns false, so it stays outside the if.
    if (ImGui::Begin(title.c_str(), &open, flags)) {
        qm_gui_note_app_window(window_fit);
        // The build tag appears just in the drawn header. The window keeps the plain title, which
        // ImGui uses as its identity.
        const std::string header = title + "_" + qm_logger::logger_build_tag;
        qm_gui_title_bar(header.c_str(), &open);
        // There is no workbench before on_start or after on_close; the window is then empty.
        if (workbench) workbench->draw();
    }
    ImGui::End();
}

namespace qm_logger {
qm_gui_language logger_language(const qm_gui_logger* module) {
    return module ? module->language : qm_gui_lang_en;
}
}  // namespace qm_logger

// The factory constructs the module without a workbench; on_start creates that.
void qm_logger::register_app() {
    gui_app_register(gui_app_define{"Logger", "qm_gui_logger", nullptr, true, nullptr, 0},
                     [](std::string name, std::string title, void* user_data, float scale, uint32_t w,
                        uint32_t h, qm_gui_language lang) -> gui_app_module_ptr {
                         return std::make_shared<qm_gui_logger>(std::move(name), std::move(title), user_data,
                                                                scale, w, h, lang);
                     });
}
