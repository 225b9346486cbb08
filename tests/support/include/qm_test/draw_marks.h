// What the latest frame of the current Dear ImGui context drew, for the page tests that run in a
// private UI context.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_ui/theme.h"

namespace qm_test {

// Whether the latest frame filled any part of `r` (a corner of the fill inside it) with the
// highlight of a chosen row: the theme's selection colours, which a mere hover never uses.
inline bool highlighted(const ImRect& r) {
    const ImDrawData* dd = ImGui::GetDrawData();
    const ImU32 mark = ImGui::ColorConvertFloat4ToU32(qm_gui_colors().selection);
    const ImU32 mark_hovered = ImGui::ColorConvertFloat4ToU32(qm_gui_colors().selection_hovered);
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if ((v.col == mark || v.col == mark_hovered) && r.Contains(v.pos)) return true;
    return false;
}

}  // namespace qm_test
