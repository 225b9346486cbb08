/*
 * Draws a label with a rule after it through ImGui's draw list, and fills a column-major
 * projection matrix for the gizmo page.
 */
#include "gallery_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

void qm_gui_ext_separator_text(const char* label) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    const ImVec2 size = ImGui::CalcTextSize(label);
    ImGui::TextUnformatted(label);
    const float y = at.y + size.y * 0.5f;
    const float x = at.x + size.x + ImGui::GetStyle().ItemSpacing.x;
    if (x < right)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, y), ImVec2(right, y),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
}

void qm_gui_ext_gizmo_projection(float aspect, float out[16]) {
    const float f = 1.0f / std::tan(22.5f * 3.14159265358979f / 180.0f);
    std::fill(out, out + 16, 0.0f);
    out[0] = f / aspect;
    out[5] = f;
    // With out[14] this maps depth: z = 0.1 gives (10 - 10) / 99.9 = 0, and z = 100 gives 100 / w
    // = 1.
    out[10] = 100.0f / 99.9f;
    out[11] = 1.0f;
    out[14] = -10.0f / 99.9f;
}
