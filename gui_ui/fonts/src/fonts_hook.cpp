// The host's font step: the atlas of the current ImGui context for the host's language, built
// beside the window's creation at start-up.
#include "qm_gui/font_hooks.h"

#include "gui_host/host.h"
#include "qm_gui/atlas_preparation.h"
#include "qm_gui/fonts.h"

namespace {

qm_gui_font_request request_for(qmdev_gui_host& host) {
    const gui_host_state& s = host.state();
    qm_gui_font_request r;
    r.language = s.language.load();
    r.font_pixel_size = s.font_pixel_size;
    r.ui_scale = s.ui_scale;
    return r;
}

class font_hooks final : public gui_host_ui_hooks {
public:
    void prepare_fonts(qmdev_gui_host& host) override { prepared_.start(request_for(host)); }

    void load_fonts(qmdev_gui_host& host) override {
        const qm_gui_font_request r = request_for(host);
        // The language may have changed since the start (a switch before the first frame).
        if (ImFontAtlas* atlas = prepared_.take(r)) {
            if (qm_gui_install_font_atlas(atlas)) return;
            IM_DELETE(atlas);
        }
        qm_gui_build_font_atlas(*ImGui::GetIO().Fonts, r);
    }

    void on_start_failed(qmdev_gui_host&) override { prepared_.discard(); }

private:
    qm_gui_atlas_preparation prepared_;  // GUI thread only
};

font_hooks g_hooks;

}  // namespace

void qm_gui_register_font_hooks() { gui_host_register_ui_hooks(&g_hooks); }
