// The one list of what libQMDevGui holds. Adding an app is one line under "Apps".
#include "gui_lib/components.h"

#include "gui_ui/ui_hooks.h"
#include "logger_module.h"
#include "demo_app.h"
#include "gallery_app.h"
#include "gui_host/host.h"
#include "qm_gui/font_hooks.h"
#include "qm_gui_sim.h"
#include "qm_nodes/nodes.h"
#include "qm_plot/plot.h"
#include "qm_plot3d/plot3d.h"

void qmdev_gui_register_components() {
    // UI hooks, called in this order at every step of the GUI thread: the font step, then the
    // launcher's theme, splash, root window and image release.
    qm_gui_register_font_hooks();
    qm_gui_register_chrome_hooks();

    // Kit contexts, made after the hooks' start-up step and destroyed in reverse order.
    gui_host_register_kit_context({"plot",
                                   [] {
                                       if (!qm_plot::get_current_context()) qm_plot::create_context();
                                   },
                                   [] { qm_plot::destroy_context(); }});
    gui_host_register_kit_context({"plot3d",
                                   [] {
                                       if (!qm_plot3d::get_current_context()) qm_plot3d::create_context();
                                   },
                                   [] { qm_plot3d::destroy_context(); }});
    gui_host_register_kit_context({"nodes",
                                   [] {
                                       if (!qm_nodes::get_current_context()) qm_nodes::create_context();
                                   },
                                   [] { qm_nodes::destroy_context(); }});

    // Apps, in the order the launcher lists them (qmdev_gui_app_define_name).
    qm_demo_register_app();
    qm_gallery_register_app();
    qm_placeholder_register_app();
    qm_logger::register_app();
}
