/*
 * Builds a font atlas on a worker thread and hands it to the GUI thread. start() launches the
 * build, then take() or discard() joins it; the join is the only synchronisation, so the atlas and
 * the result flag must not be read before it.
 */
#include "qm_gui/atlas_preparation.h"

#include <imgui_internal.h>

namespace {

// The scale is compared exactly, so even a tiny change makes take() drop the build.
bool same_request(const qm_gui_font_request& a, const qm_gui_font_request& b) {
    return a.language == b.language && a.font_pixel_size == b.font_pixel_size && a.ui_scale == b.ui_scale;
}

}  // namespace

void qm_gui_atlas_preparation::atlas_deleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

void qm_gui_atlas_preparation::start(const qm_gui_font_request& request, const qm_gui_font_sources& sources) {
    discard();
    // The builder reads this copy, so the caller's request may go away once start() returns.
    request_ = request;
    // The builder thread has no current context: the atlas's allocations are counted by none,
    // and nothing of the GUI thread's context is touched.
    atlas_.reset(IM_NEW(ImFontAtlas)());
    builder_ =
        std::thread([this, &sources] { built_ = qm_gui_build_font_atlas(*atlas_, request_, sources); });
}

ImFontAtlas* qm_gui_atlas_preparation::take(const qm_gui_font_request& request) {
    if (!builder_.joinable()) return nullptr;
    builder_.join();
    const bool usable = built_ && same_request(request, request_);
    built_ = false;
    if (!usable) {
        atlas_.reset();
        return nullptr;
    }
    return atlas_.release();
}

void qm_gui_atlas_preparation::discard() {
    if (builder_.joinable()) builder_.join();
    built_ = false;
    atlas_.reset();
}

bool qm_gui_install_font_atlas(ImFontAtlas* atlas) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.FontAtlasOwnedByContext) return false;
    ImFontAtlas* old = g.IO.Fonts;
    // The new atlas is in place before the old one is freed, so the context never points at freed
    // memory.
    g.IO.Fonts = atlas;
    IM_DELETE(old);
    return true;
}
