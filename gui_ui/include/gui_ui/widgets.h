#pragma once
// Our own widgets: reworked copies of Dear ImGui's item functions (same IDs, sizes, hover and
// press rules) that paint with the theme's fixed accent colours. GUI thread, inside a window.
#include <imgui.h>

#include <memory>

class qm_gui_img_loader;

// Icons of a button by state. The owner fills at least `normal`; the first paint fills the
// missing ones from it (the same image shared, not copied).
struct qm_gui_button_icons {
    std::shared_ptr<qm_gui_img_loader> normal;
    std::shared_ptr<qm_gui_img_loader> hovered;
    std::shared_ptr<qm_gui_img_loader> active;
    std::shared_ptr<qm_gui_img_loader> disabled;
};

// Title strip 32 px high across the top of the current window; with `open`, a close area at
// the right that clears *open on mouse-button down. Content starts below the strip.
void qm_gui_title_bar(const char* title, bool* open);

bool qm_gui_main_button(const char* label, const ImVec2& size = ImVec2(0, 0),
                        qm_gui_button_icons* icons = nullptr);
bool qm_gui_blue_button(const char* label, const ImVec2& size = ImVec2(0, 0),
                        qm_gui_button_icons* icons = nullptr);
bool qm_gui_red_button(const char* label, const ImVec2& size = ImVec2(0, 0),
                       qm_gui_button_icons* icons = nullptr);
bool qm_gui_blue_table_button(const char* label, const ImVec2& size = ImVec2(0, 0),
                              qm_gui_button_icons* icons = nullptr);
bool qm_gui_red_table_button(const char* label, const ImVec2& size = ImVec2(0, 0),
                             qm_gui_button_icons* icons = nullptr);

// True when pressed (the value was inverted).
bool qm_gui_checkbox(const char* label, bool* value);

// Framed header that does not push the tree; returns whether it is open.
bool qm_gui_collapsing_header(const char* label, ImGuiTreeNodeFlags flags = 0);

// Panel joined under the header drawn just before it. Pushes str_id and begins a child whose
// height follows its own content; the caller draws the content and always ends with
// ImGui::EndChild() and ImGui::PopID(), also when this returns false.
bool qm_gui_collapsing_area(const char* str_id);

// Outlined combo frame; when true the caller draws items and calls ImGui::EndCombo().
// width <= 0: fit the preview.
bool qm_gui_begin_combo(const char* label, const char* preview, float width = 0.0f);

// Selectable with our highlight. `flags` as for ImGui::Selectable (the launcher's language
// rows span their table's columns).
bool qm_gui_selectable(const char* label, bool selected, const ImVec2& size = ImVec2(0, 0),
                       ImGuiSelectableFlags flags = 0);

// Index combo. An index outside 0..count-1 counts as 0 and is written back; a null entry shows
// "*Unknown item*". True only when the user chose a different item.
bool qm_gui_combo(const char* label, int* current, const char* const items[], int count, float width = 0.0f);
