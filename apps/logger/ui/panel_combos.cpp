/*
 * Draws drop-down lists that report each pick as a return value and leave storing it to the
 * caller, with -1 meaning nothing was picked this frame. Lists of texts are shown whole, with the
 * string version handing borrowed pointers to the array version. Number ranges build row texts
 * only for the rows the clipper asks for, taking them from a prepared table where it covers the
 * value. An entry already shown is reported like any other.
 */
#include "panel_combos.h"

#include <imgui.h>

#include "gui_ui/widgets.h"

namespace qm_logger {

int pick_combo(const char* label, int shown, const char* const items[], int count, float width) {
    if (shown < 0 || shown >= count) shown = 0;
    int picked = -1;
    // With no items the preview is an empty text, since items[0] does not exist.
    if (qm_gui_begin_combo(label, count > 0 ? items[shown] : "", width)) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (qm_gui_selectable(items[i], i == shown)) picked = i;
            if (i == shown) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

int pick_combo(const char* label, int shown, const std::vector<std::string>& items, float width) {
    std::vector<const char*> ptrs;
    ptrs.reserve(items.size());
    // The pointers borrow from items, which outlives this call.
    for (const std::string& s : items) ptrs.push_back(s.c_str());
    return pick_combo(label, shown, ptrs.data(), static_cast<int>(ptrs.size()), width);
}

std::string number_text(int64_t v, const std::vector<std::string>* texts) {
    // The table starts at 1, so v = 1 reads element 0; 0, negative numbers and values past the end
    // are formatted instead.
    if (texts && v >= 1 && v <= static_cast<int64_t>(texts->size()))
        return (*texts)[static_cast<size_t>(v - 1)];
    return std::to_string(v);
}

int64_t number_combo(const char* label, int64_t current, int64_t first, int64_t last, float width,
                     const std::vector<std::string>* texts) {
    int64_t picked = -1;
    const std::string preview = number_text(current, texts);
    if (qm_gui_begin_combo(label, preview.c_str(), width)) {
        if (first <= last) {
            const int count = static_cast<int>(last - first + 1);
            // A current value outside the range highlights no row, though the preview still shows
            // it.
            const int current_index =
                current >= first && current <= last ? static_cast<int>(current - first) : -1;
            ImGuiListClipper clipper;
            clipper.Begin(count);
            // The current row is submitted even when scrolled out of view, otherwise its default
            // focus below would not be set and the list would open at the top.
            if (current_index >= 0) clipper.ForceDisplayRangeByIndices(current_index, current_index + 1);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const int64_t v = first + i;
                    ImGui::PushID(i);
                    if (qm_gui_selectable(number_text(v, texts).c_str(), i == current_index)) picked = v;
                    if (i == current_index) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
            }
        }
        ImGui::EndCombo();
    }
    return picked;
}

}  // namespace qm_logger
