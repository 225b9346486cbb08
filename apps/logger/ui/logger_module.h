#pragma once
// The logger workbench app module.
#include <memory>

#include "gui_host/module.h"
#include "gui_ui/app_window.h"

namespace qm_logger {
class ui_workbench;
}

class qm_gui_logger : public qmdev_gui_host_lib_module {
public:
    qm_gui_logger(std::string name, std::string title, void* user_data, float scale, uint32_t width,
                  uint32_t height, qm_gui_language language);
    ~qm_gui_logger() override;

    void on_start() override;
    void on_close() override;
    void draw(int window_flags) override;

    std::unique_ptr<qm_logger::ui_workbench> workbench;
    bool open = true;
    qm_gui_app_window_fit window_fit;
};

namespace qm_logger {
// Adds the workbench ("qm_gui_logger") to the app registry.
void register_app();
// UI language of the module (English without one).
qm_gui_language logger_language(const qm_gui_logger* module);
// Build tag shown after the module title in its header.
inline constexpr const char* logger_build_tag = "20261026";
}  // namespace qm_logger
