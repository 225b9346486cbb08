#pragma once
// Geometry of the launcher root window, computed from the root window width W and the font
// size F. Pure arithmetic, so the layout rules can be checked without a window.
//
// Legend: W root width, F font size, A available body width, n categories, Cw column width,
// U tile area width, R tile gap, V tiles per row, T tile width, N header right edge, cx/cy
// header origin, bw/bh window-button size, H visible body height, S maximum scroll, tw track
// width; every length in pixels.

struct qm_gui_root_columns {
    bool two_columns = false;
    float column_width = 0.0f;  // Cw
    int left_count = 0;         // categories in the left (or single) column
};

// A = available body width, n = number of categories.
qm_gui_root_columns qm_gui_root_column_layout(float W, float A, int n);

struct qm_gui_app_grid {
    float width = 0.0f;  // U
    float gap = 0.0f;    // R
    int columns = 1;     // V
    int rows = 0;
    float tile_width = 0.0f;  // T
    float tile_height = 0.0f;
    float row_pitch = 0.0f;
};

qm_gui_app_grid qm_gui_app_grid_layout(float W, float F, float Cw, int apps);

struct qm_gui_header_geometry {
    float label_size = 0.0f;     // G, the "Language" label's font size
    float lang_width = 0.0f;     // Lw
    float lang_height = 0.0f;    // Lh
    float height = 0.0f;         // Hh
    float button_height = 0.0f;  // bh
    float button_width = 0.0f;   // bw
};

// (text_w, text_h) = size of "Language" at the label size (see label_font_size).
float qm_gui_language_label_size(float F);
qm_gui_header_geometry qm_gui_header_layout(float F, float text_w, float text_h);

// Drag area width left of the three window buttons (0 when there is no room).
float qm_gui_drag_area_width(float W, float cx, float N, float bw);

struct qm_gui_scroll_thumb {
    float top = 0.0f;
    float height = 0.0f;
};

// Thumb of the body scrollbar on a track [track_top, track_top + track_h); H = visible body
// height, S = maximum scroll, scroll = current scroll, tw = track width.
qm_gui_scroll_thumb qm_gui_scrollbar_thumb(float track_top, float track_h, float H, float S, float scroll,
                                           float tw);

// Scroll position for a thumb dragged to `thumb_top` (clamped to the track).
float qm_gui_scrollbar_drag_scroll(float thumb_top, float track_top, float track_h, float thumb_h, float S);
