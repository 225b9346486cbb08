// The 3-D plot kit's context: created with the UI context, destroyed before it.
#include "gui_host/host.h"
#include "qm_plot3d/plot3d.h"

namespace {

class gallery_kit_hooks final : public gui_host_ui_hooks {
public:
    void on_context_created(qmdev_gui_host&) override {
        if (qm_plot3d::get_current_context() == nullptr) qm_plot3d::create_context();
    }
    void on_context_destroying(qmdev_gui_host&) override { qm_plot3d::destroy_context(); }
};

gallery_kit_hooks g_hooks;
gui_host_ui_hooks_registrar g_registrar{&g_hooks};

}  // namespace
