// The UI layer's places in the GUI thread's sequence.
#include "gui_ui/ui_hooks.h"

#include "gui_host/host.h"
#include "gui_ui/chrome.h"
#include "gui_ui/img_loader.h"
#include "gui_ui/theme.h"

namespace {

class chrome_hooks final : public gui_host_ui_hooks {
public:
    void on_context_created(qmdev_gui_host& host) override {
        (void)host;
        // The style belongs to the ImGui context, so a new context needs the theme applied again.
        qm_gui_apply_theme();
    }
    void show_startup_splash(qmdev_gui_host& host) override { qm_gui_show_startup_splash(host); }
    void draw_root_window(qmdev_gui_host& host) override {
        // Releases handles queued by other threads before this frame's drawing starts.
        qm_gui_img_flush_releases();
        qm_gui_draw_root_window(host);
    }
    void on_context_destroying(qmdev_gui_host& host) override {
        (void)host;
        // Releasing the cache may queue handles, so the flush follows it, while the context still
        // exists.
        qm_gui_release_image_cache();
        qm_gui_img_flush_releases();
    }
};

// Registered by address, so it needs static lifetime.
chrome_hooks g_hooks;

}  // namespace

void qm_gui_register_chrome_hooks() { gui_host_register_ui_hooks(&g_hooks); }
