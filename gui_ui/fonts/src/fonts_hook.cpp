// The host's font step: the atlas of the current ImGui context for the host's language.
#include "qm_gui/font_hooks.h"

#include "gui_host/host.h"
#include "qm_gui/fonts.h"

namespace {

class font_hooks final : public gui_host_ui_hooks {
public:
    void load_fonts(qmdev_gui_host& host) override {
        gui_host_state& s = host.state();
        qm_gui_font_request r;
        r.language = s.language.load();
        r.font_pixel_size = s.font_pixel_size;
        r.ui_scale = s.ui_scale;
        qm_gui_build_font_atlas(*ImGui::GetIO().Fonts, r);
    }
};

font_hooks g_hooks;

}  // namespace

void qm_gui_register_font_hooks() { gui_host_register_ui_hooks(&g_hooks); }
