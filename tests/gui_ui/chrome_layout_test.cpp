// Launcher layout rules: one or two columns, the category split, the app grid, the body
// scrollbar's thumb, and the gradient recolouring of the language button.
#include <gtest/gtest.h>

#include "gui_ui/chrome.h"
#include "gui_ui/chrome_layout.h"
#include "ui_fixture.h"

namespace {

// Checks the arithmetic that places and sizes the parts of the launcher window. Most tests pass
// plain numbers, usually a width of 1280 and a font size of 22, and compare the results with the
// formula written out again, so a changed ratio has to be changed here as well. The gradient test
// instead needs a running UI frame: it writes four vertices into a draw list, recolours them and
// copies them out for checking.
TEST(chrome_layout, two_columns_only_when_both_fit_with_margin) {
    const float W = 1280;
    const float threshold = (0.3f * W + 0.0095f * W + 0.04f * W) * 1.2f;  // 582.9
    struct row {
        float A;
        bool two;
    };
    // One unit on either side of the threshold shows where the switch happens without depending on
    // float rounding at the exact value.
    for (const row r :
         {row{1280, true}, row{threshold + 1, true}, row{threshold - 1, false}, row{400, false}}) {
        const qm_gui_root_columns c = qm_gui_root_column_layout(W, r.A, 3);
        EXPECT_EQ(c.two_columns, r.two) << r.A;
        // At 1280 each of two columns gets (1280 - 51.2 - 12.16) / 2 = 608.32; at 400 the single
        // column gets 400 - 51.2 = 348.8.
        const float expect_w = r.two ? (r.A - 0.04f * W - 0.0095f * W) / 2 : r.A - 0.04f * W;
        EXPECT_FLOAT_EQ(c.column_width, expect_w) << r.A;
    }
}

TEST(chrome_layout, categories_split_by_count_left_first) {
    struct row {
        int n, left_two_col;
    };
    // The left column takes the odd category, so 3 splits into 2 and 1, and 5 into 3 and 2.
    for (const row r : {row{0, 0}, row{1, 1}, row{2, 1}, row{3, 2}, row{4, 2}, row{5, 3}}) {
        EXPECT_EQ(qm_gui_root_column_layout(1280, 1280, r.n).left_count, r.left_two_col) << r.n;
        EXPECT_EQ(qm_gui_root_column_layout(1280, 300, r.n).left_count, r.n) << "single column stacks all";
    }
}

TEST(chrome_layout, app_grid_columns_rows_and_tile_width) {
    const float W = 1280, F = 22;
    // Two-column body at 1280: Cw = (1280 - 51.2 - 12.16) / 2 = 608.3, U = 577.9.
    const float Cw = (1280 - 0.04f * W - 0.0095f * W) / 2;
    // Three apps in two columns need two rows, the second half filled. A tile is (577.9 - 12.16) /
    // 2 = 282.9 wide.
    qm_gui_app_grid g = qm_gui_app_grid_layout(W, F, Cw, 3);
    EXPECT_EQ(g.columns, 2);  // (U + R) / (R + 192) = 2.96
    EXPECT_EQ(g.rows, 2);
    EXPECT_FLOAT_EQ(g.tile_width, (0.95f * Cw - 0.0095f * W) / 2);
    EXPECT_FLOAT_EQ(g.row_pitch, 0.55f * 0.0095f * W + 3 * F);
    // A narrow column keeps one column of tiles at the minimum width.
    g = qm_gui_app_grid_layout(W, F, 100, 2);
    // 100 is too narrow for a tile of 0.15 * 1280 = 192, yet the count stays at one and the tile
    // keeps its minimum width, wider than its column.
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 2);
    EXPECT_FLOAT_EQ(g.tile_width, 0.15f * W);
    EXPECT_EQ(qm_gui_app_grid_layout(W, F, Cw, 0).rows, 0);
}

TEST(chrome_layout, header_sizes_follow_the_font) {
    const qm_gui_header_geometry h = qm_gui_header_layout(22, 60, 18);
    EXPECT_EQ(h.label_size, 18.0f);  // floor(0.8 * 22 + 0.5)
    EXPECT_EQ(h.lang_width, 90.0f);  // 60 + 21.6 < 90
    EXPECT_FLOAT_EQ(h.lang_height, 30.6f);
    EXPECT_FLOAT_EQ(h.height, 30.6f + 2.3f * 22);
    EXPECT_FLOAT_EQ(h.button_width, 1.8f * 22 * 30 / 23);
    EXPECT_EQ(qm_gui_drag_area_width(1280, 32, 1248, 50), 1248 - 150 - 6.4f - 32);
    // Here the subtraction gives a negative width, so the result is held at 0.
    EXPECT_EQ(qm_gui_drag_area_width(1280, 32, 100, 50), 0.0f);
}

TEST(chrome_layout, scrollbar_thumb_position_and_size) {
    const float top = 100, track = 400, tw = 6.656f;
    struct row {
        float H, S, scroll, expect_top, expect_h;
    };
    const float h_scroll = 400 * 500.0f / (500 + 1000);  // 133.3
    const row rows[] = {
        {500, 0, 0, top, track},                                // nothing to scroll: whole track
        {500, 1000, 0, top, h_scroll},                          // at the top
        {500, 1000, 0.4f, top, h_scroll},                       // near the top snaps to it
        {500, 1000, 1000, top + track - h_scroll, h_scroll},    // at the bottom
        {500, 1000, 999.6f, top + track - h_scroll, h_scroll},  // near the bottom snaps
        {500, 1000, 500, top + (track - h_scroll) * 0.5f, h_scroll},
        {10, 100000, 0, top, 3 * tw},  // minimum thumb
    };
    for (const row& r : rows) {
        const qm_gui_scroll_thumb t = qm_gui_scrollbar_thumb(top, track, r.H, r.S, r.scroll, tw);
        // The tolerance is tight enough to prove the snapping: without it a scroll of 0.4 would
        // move the thumb by 0.4 / 1000 * 266.7 = 0.107.
        EXPECT_NEAR(t.top, r.expect_top, 1e-3) << r.S << " " << r.scroll;
        EXPECT_NEAR(t.height, r.expect_h, 1e-3) << r.S << " " << r.scroll;
    }
    // Dragging maps the thumb's free travel onto the scroll range and clamps at both ends.
    EXPECT_FLOAT_EQ(qm_gui_scrollbar_drag_scroll(top + 150, top, track, 100, 600), 300);
    EXPECT_FLOAT_EQ(qm_gui_scrollbar_drag_scroll(top - 50, top, track, 100, 600), 0);
    EXPECT_FLOAT_EQ(qm_gui_scrollbar_drag_scroll(top + 900, top, track, 100, 600), 600);
    // A thumb as tall as the track has no free travel, so the result is 0 and not a division by
    // zero.
    EXPECT_FLOAT_EQ(qm_gui_scrollbar_drag_scroll(top, top, track, track, 600), 0);
}

struct shade_test : ::testing::Test, ui_fixture {};

TEST_F(shade_test, gradient_runs_mostly_top_to_bottom_and_multiplies_alpha) {
    ImDrawList* dl = nullptr;
    std::vector<ImDrawVert> verts;
    frame([&] {
        dl = ImGui::GetWindowDrawList();
        // Taken before PrimReserve, which already grows the vertex buffer; read later, it would
        // point behind the four new vertices.
        const int first = dl->VtxBuffer.Size;
        dl->PrimReserve(6, 4);
        const ImU32 half = IM_COL32(255, 255, 255, 128);
        const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        dl->PrimWriteVtx(ImVec2(10, 10), uv, IM_COL32_WHITE);   // top left
        dl->PrimWriteVtx(ImVec2(110, 10), uv, IM_COL32_WHITE);  // top right
        dl->PrimWriteVtx(ImVec2(10, 60), uv, IM_COL32_WHITE);   // bottom left
        dl->PrimWriteVtx(ImVec2(110, 60), uv, half);            // bottom right, half alpha
        // The six reserved indices must all be written. Pointing them at one vertex gives
        // triangles without area.
        for (int i = 0; i < 6; ++i) dl->PrimWriteIdx(static_cast<ImDrawIdx>(first));
        qm_gui_shade_gradient(dl, first, ImVec2(10, 10), ImVec2(110, 60), ImVec4(0, 0, 0, 1),
                              ImVec4(1, 0.5f, 0, 1));
        for (int i = first; i < dl->VtxBuffer.Size; ++i) verts.push_back(dl->VtxBuffer[i]);
    });
    ASSERT_EQ(verts.size(), 4u);
    auto red = [](const ImDrawVert& v) { return (v.col >> IM_COL32_R_SHIFT) & 0xFF; };
    auto green = [](const ImDrawVert& v) { return (v.col >> IM_COL32_G_SHIFT) & 0xFF; };
    auto alpha = [](const ImDrawVert& v) { return (v.col >> IM_COL32_A_SHIFT) & 0xFF; };
    EXPECT_EQ(red(verts[0]), 0u);
    // t is 0.35 across plus 0.65 down, so top right gives 0.35 * 255 = 89.25, stored as 89, and
    // bottom left 165.75, stored as 166.
    EXPECT_EQ(red(verts[1]), 89u);   // t = 0.35
    EXPECT_EQ(red(verts[2]), 166u);  // t = 0.65
    EXPECT_EQ(red(verts[3]), 255u);
    EXPECT_EQ(green(verts[3]), 128u);
    EXPECT_EQ(alpha(verts[0]), 255u);
    EXPECT_EQ(alpha(verts[3]), 128u);
}

}  // namespace
