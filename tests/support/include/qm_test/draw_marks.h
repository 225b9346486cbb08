// What the latest frame of the current Dear ImGui context drew, for the page tests that run in a
// private UI context.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace qm_test {

// Whether the latest frame filled any part of `r` with the highlight of a chosen row
// (245, 245, 245; the theme's plain header colour is the lists' own white).
inline bool highlighted(const ImRect& r) {
    const ImDrawData* dd = ImGui::GetDrawData();
    const ImU32 mark = IM_COL32(245, 245, 245, 255);
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if (v.col == mark && r.Contains(v.pos)) return true;
    return false;
}

}  // namespace qm_test
