#pragma once
// The shared light look: style sizes, style colours and the colour slots our own widgets and
// the launcher chrome paint with.
#include <imgui.h>

// Process-wide colour slots. Written only by qm_gui_apply_theme; read while painting.
struct qm_gui_theme_colors {
    // Recurring accents.
    ImVec4 accent;             // 57, 127, 232
    ImVec4 accent_light;       // 113, 170, 255
    ImVec4 face;               // 243, 245, 247
    ImVec4 danger;             // 224, 59, 59
    ImVec4 danger_light;       // 235, 127, 127
    ImVec4 danger_pale;        // 252, 236, 236
    ImVec4 text_dark;          // 61, 61, 61
    ImVec4 border;             // 180, 182, 184
    ImVec4 grey_pale;          // 245, 245, 245: hover of rows and entries
    ImVec4 selection;          // 208, 224, 250: chosen rows, entries and tabs (pale accent)
    ImVec4 selection_hovered;  // 184, 208, 246
    ImVec4 white;
    ImVec4 black;

    // Title strip.
    ImVec4 title_left;   // accent blue
    ImVec4 title_right;  // 180, 198, 255
    ImVec4 title_close_hovered;
    ImVec4 title_text;

    // Main button shadow: 58, 87, 232 at alpha 76.
    ImVec4 main_shadow;

    // Checkbox border while not hovered: 115, 117, 119.
    ImVec4 check_border;

    // Launcher chrome.
    ImVec4 root_bg_top;           // 229, 233, 252
    ImVec4 root_bg_bottom;        // 238, 246, 255
    ImVec4 header_band;           // 229, 233, 252
    ImVec4 lang_normal_top;       // 125, 182, 255
    ImVec4 lang_normal_bottom;    // 0, 60, 151
    ImVec4 lang_hovered_top;      // 145, 200, 255
    ImVec4 lang_hovered_bottom;   // 10, 80, 180
    ImVec4 lang_held_top;         // 105, 155, 235
    ImVec4 lang_held_bottom;      // 0, 40, 120
    ImVec4 lang_label;            // white
    ImVec4 popup_text;            // black
    ImVec4 category_panel;        // white
    ImVec4 category_title;        // black
    ImVec4 app_name;              // black
    ImVec4 app_name_disabled;     // 180, 182, 184
    ImVec4 app_subtitle;          // 180, 182, 184
    ImVec4 scroll_track;          // 144, 177, 227
    ImVec4 scroll_outline;        // white
    ImVec4 scroll_thumb;          // 144, 177, 227
    ImVec4 scroll_thumb_hovered;  // 114, 159, 219
    ImVec4 scroll_thumb_drag;     // 134, 178, 234
};

// Current slot values (all zero until the theme was applied once).
const qm_gui_theme_colors& qm_gui_colors();

// 8-bit RGBA to the floating-point form the UI library uses.
inline ImVec4 qm_gui_rgba(int r, int g, int b, int a = 255) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Light preset, six sizes, sixteen colours and the slots, on the current context's style.
void qm_gui_apply_theme();
