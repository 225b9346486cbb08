/*
 * Sets the ImGui style and fills one process-wide palette that the custom-drawn widgets read
 * through qm_gui_colors(). Stock ImGui items take their look from the style, custom ones mostly
 * from the palette, so a shade used by both is written in both places. qm_gui_apply_theme needs a
 * current ImGui context and has to run before anything is painted from the palette.
 */
#include "gui_ui/theme.h"

namespace {
qm_gui_theme_colors g_colors{};
}

// Hands out the shared object itself, so a reference kept by a caller sees the values of a later
// qm_gui_apply_theme.
const qm_gui_theme_colors& qm_gui_colors() { return g_colors; }

void qm_gui_apply_theme() {
    ImGuiStyle& style = ImGui::GetStyle();
    // Comes first because it overwrites the whole colour table; the entries not assigned below
    // keep their light defaults.
    ImGui::StyleColorsLight(&style);

    style.WindowRounding = 16.0f;
    style.ChildRounding = 16.0f;
    style.PopupRounding = 16.0f;
    style.FrameRounding = 8.0f;
    style.FrameBorderSize = 1.0f;
    style.TabRounding = 8.0f;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = qm_gui_rgba(61, 61, 61);
    c[ImGuiCol_WindowBg] = qm_gui_rgba(245, 245, 245);
    c[ImGuiCol_ChildBg] = qm_gui_rgba(255, 255, 255);
    c[ImGuiCol_Border] = qm_gui_rgba(180, 182, 184);
    c[ImGuiCol_FrameBgHovered] = qm_gui_rgba(255, 255, 255);
    c[ImGuiCol_TitleBg] = qm_gui_rgba(205, 213, 244);
    c[ImGuiCol_TitleBgActive] = qm_gui_rgba(205, 213, 244);
    c[ImGuiCol_Header] = qm_gui_rgba(255, 255, 255);
    c[ImGuiCol_HeaderHovered] = qm_gui_rgba(245, 245, 245);
    c[ImGuiCol_HeaderActive] = qm_gui_rgba(180, 182, 184);
    c[ImGuiCol_TabHovered] = qm_gui_rgba(245, 245, 245);
    c[ImGuiCol_Tab] = qm_gui_rgba(255, 255, 255);
    c[ImGuiCol_TabActive] = qm_gui_rgba(208, 224, 250);  // the selected tab: the selection colour
    c[ImGuiCol_TableHeaderBg] = qm_gui_rgba(245, 245, 245);
    c[ImGuiCol_TableBorderStrong] = qm_gui_rgba(180, 182, 184);
    c[ImGuiCol_TableBorderLight] = qm_gui_rgba(245, 245, 245);

    // text_dark, border, grey_pale and selection repeat values given to the style above; change
    // both together or custom and stock items drift apart.
    qm_gui_theme_colors& k = g_colors;
    k.accent = qm_gui_rgba(57, 127, 232);
    k.accent_light = qm_gui_rgba(113, 170, 255);
    k.face = qm_gui_rgba(243, 245, 247);
    k.danger = qm_gui_rgba(224, 59, 59);
    k.danger_light = qm_gui_rgba(235, 127, 127);
    k.danger_pale = qm_gui_rgba(252, 236, 236);
    k.text_dark = qm_gui_rgba(61, 61, 61);
    k.border = qm_gui_rgba(180, 182, 184);
    k.grey_pale = qm_gui_rgba(245, 245, 245);
    k.selection = qm_gui_rgba(208, 224, 250);
    k.selection_hovered = qm_gui_rgba(184, 208, 246);
    k.white = qm_gui_rgba(255, 255, 255);
    k.black = qm_gui_rgba(0, 0, 0);

    // Copied by value from entries set earlier in this function, so these lines must stay below
    // them, and a later change to accent alone would not carry over.
    k.title_left = k.accent;
    k.title_right = qm_gui_rgba(180, 198, 255);
    k.title_close_hovered = k.danger;
    k.title_text = k.white;
    // The fourth argument is the alpha: 76 of 255 is about 30 percent, so what lies below the
    // shadow shows through.
    k.main_shadow = qm_gui_rgba(58, 87, 232, 76);
    k.check_border = qm_gui_rgba(115, 117, 119);

    k.root_bg_top = qm_gui_rgba(229, 233, 252);
    k.root_bg_bottom = qm_gui_rgba(238, 246, 255);
    k.header_band = qm_gui_rgba(229, 233, 252);
    k.lang_normal_top = qm_gui_rgba(125, 182, 255);
    k.lang_normal_bottom = qm_gui_rgba(0, 60, 151);
    k.lang_hovered_top = qm_gui_rgba(145, 200, 255);
    k.lang_hovered_bottom = qm_gui_rgba(10, 80, 180);
    k.lang_held_top = qm_gui_rgba(105, 155, 235);
    k.lang_held_bottom = qm_gui_rgba(0, 40, 120);
    k.lang_label = k.white;
    k.popup_text = k.black;
    k.category_panel = k.white;
    k.category_title = k.black;
    k.app_name = k.black;
    k.app_name_disabled = k.border;
    k.app_subtitle = k.border;
    k.scroll_track = qm_gui_rgba(144, 177, 227);
    k.scroll_outline = k.white;
    k.scroll_thumb = qm_gui_rgba(144, 177, 227);
    k.scroll_thumb_hovered = qm_gui_rgba(114, 159, 219);
    k.scroll_thumb_drag = qm_gui_rgba(134, 178, 234);
}
