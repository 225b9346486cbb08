// A font atlas built on a thread of its own while the GUI thread makes its window, for the GUI
// thread to take once it needs the fonts.
#pragma once

#include <imgui.h>

#include <memory>
#include <thread>

#include "qm_gui/fonts.h"

class qm_gui_atlas_preparation {
public:
    qm_gui_atlas_preparation() = default;
    qm_gui_atlas_preparation(const qm_gui_atlas_preparation&) = delete;
    qm_gui_atlas_preparation& operator=(const qm_gui_atlas_preparation&) = delete;
    ~qm_gui_atlas_preparation() { discard(); }

    // Starts building the atlas for `request` (an earlier preparation is dropped first). The
    // sources must stay valid until the build is taken or discarded.
    void start(const qm_gui_font_request& request,
               const qm_gui_font_sources& sources = qm_gui_default_font_sources());
    bool started() const { return builder_.joinable(); }

    // Waits for the build. Hands over the built atlas when it was started for exactly this
    // request, null otherwise (nothing started, a different request, a failed build); either
    // way nothing is prepared afterwards. The atlas was made with IM_NEW: release it with
    // IM_DELETE, or give it to a context that owns its atlas.
    ImFontAtlas* take(const qm_gui_font_request& request);

    // Waits for a build still running and drops it.
    void discard();

private:
    struct atlas_deleter {
        void operator()(ImFontAtlas* atlas) const;
    };
    std::thread builder_;
    qm_gui_font_request request_;
    std::unique_ptr<ImFontAtlas, atlas_deleter> atlas_;  // written by the builder until joined
    bool built_ = false;                                 // likewise
};

// Replaces the current context's atlas with `atlas` (which the context then owns and frees)
// and frees the one it had. False, with nothing changed and `atlas` still the caller's, when
// the context uses an atlas it does not own. Call between frames, then rebuild the font texture.
bool qm_gui_install_font_atlas(ImFontAtlas* atlas);
