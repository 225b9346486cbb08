/*
 * Pure arithmetic for the GUI chrome: column, tile grid, header, drag area and scrollbar sizes
 * worked out from the arguments alone, with no shared state. The two scrollbar functions undo each
 * other, so a thumb placed by one can be dragged through the other.
 */
#include "gui_ui/chrome_layout.h"

#include <algorithm>
#include <cmath>

qm_gui_root_columns qm_gui_root_column_layout(float W, float A, int n) {
    qm_gui_root_columns c;
    // Falls back to one column once 0.4194 * W exceeds A; with W = 1000 that is any A below 419.4.
    c.two_columns = !((0.3f * W + 0.0095f * W + 0.04f * W) * 1.2f > A);
    if (c.two_columns) {
        c.column_width = (A - 0.04f * W - 0.0095f * W) / 2.0f;
        // The odd item goes left: n = 5 gives 3, and a negative n counts as 0.
        c.left_count = (std::max(n, 0) + 1) / 2;
    } else {
        c.column_width = A - 0.04f * W;
        c.left_count = std::max(n, 0);
    }
    return c;
}

qm_gui_app_grid qm_gui_app_grid_layout(float W, float F, float Cw, int apps) {
    qm_gui_app_grid g;
    g.width = 0.95f * Cw;
    g.gap = 0.0095f * W;
    const float min_tile = 0.15f * W;
    const float per = g.gap + min_tile;
    // A row of n tiles has n - 1 gaps, hence the extra gap in the dividend: (404 + 9.5) / 159.5
    // gives 2 columns.
    g.columns = per > 0.0f ? std::max(1, static_cast<int>((g.width + g.gap) / per)) : 1;
    g.rows = apps > 0 ? (apps + g.columns - 1) / g.columns : 0;
    g.tile_width = std::max(min_tile, (g.width - (g.columns - 1) * g.gap) / g.columns);
    g.tile_height = 3.0f * F;
    g.row_pitch = 0.55f * g.gap + 3.0f * F;
    return g;
}

float qm_gui_language_label_size(float F) { return std::max(1.0f, std::floor(0.8f * F + 0.5f)); }

qm_gui_header_geometry qm_gui_header_layout(float F, float text_w, float text_h) {
    qm_gui_header_geometry h;
    h.label_size = qm_gui_language_label_size(F);
    h.lang_width = std::max(90.0f, text_w + 1.2f * h.label_size);
    h.lang_height = std::max(30.0f, text_h + 0.7f * h.label_size);
    h.height = std::max(h.lang_height, 1.2f * F) + 1.8f * F + 0.2f * F + 0.3f * F;
    h.button_height = 1.8f * F;
    h.button_width = h.button_height * 30.0f / 23.0f;
    return h;
}

float qm_gui_drag_area_width(float W, float cx, float N, float bw) {
    return std::max(0.0f, (N - bw) - 2.0f * bw - 0.005f * W - cx);
}

qm_gui_scroll_thumb qm_gui_scrollbar_thumb(float track_top, float track_h, float H, float S, float scroll,
                                           float tw) {
    qm_gui_scroll_thumb t;
    H = std::max(H, 1.0f);
    S = std::max(S, 0.0f);
    const bool scrollable = S > 1.0f;
    // With track_h 200, H 300 and S 300 the thumb is 100 high. The lower bound keeps it large
    // enough to grab, and the outer min keeps it inside a short track.
    if (scrollable) t.height = std::min(track_h, std::max(std::max(12.0f, 3.0f * tw), track_h * H / (H + S)));
    else t.height = track_h;
    float f = S > 0.0f ? std::clamp(scroll / S, 0.0f, 1.0f) : 0.0f;
    // Snaps within half a unit of either end, so the thumb really touches the end of the track.
    if (scroll <= 0.5f) f = 0.0f;
    else if (scroll >= S - 0.5f) f = 1.0f;
    if (!scrollable) f = 0.0f;
    t.top = track_top + (track_h - t.height) * f;
    return t;
}

float qm_gui_scrollbar_drag_scroll(float thumb_top, float track_top, float track_h, float thumb_h, float S) {
    const float free_space = track_h - thumb_h;
    // A thumb that fills the track cannot travel, and dividing by its free space would fail.
    if (free_space <= 0.0f) return 0.0f;
    const float top = std::clamp(thumb_top, track_top, track_top + free_space);
    return (top - track_top) / free_space * S;
}
