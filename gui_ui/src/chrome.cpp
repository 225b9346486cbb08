// Launcher root window: header with logo, window buttons, drag area and language popup; body
// with the app categories as tile panels and its own scrollbar.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "gui_ui/chrome.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "gui_host/host.h"
#include "gui_ui/app_window.h"
#include "gui_ui/chrome_layout.h"
#include "gui_ui/images.h"
#include "gui_ui/img_loader.h"
#include "gui_ui/theme.h"
#include "gui_ui/widgets.h"
#include "qm_gui/text.h"
#include "qm_window/window_layer.h"

namespace {

ImU32 col32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// Keyed by category name and held in memory for the life of the process, so the open or closed
// state survives between frames but not a restart.
std::unordered_map<std::string, bool>& expanded_map() {
    static std::unordered_map<std::string, bool> map;
    return map;
}

bool g_scrollbar_dragging = false;
// Distance from the thumb's top to the mouse at the moment of the press. Keeping it constant
// during a drag stops the thumb from jumping under the pointer.
float g_scrollbar_grab_offset = 0.0f;

// Invisible buttons report no label of their own; name them for the UI test driver.
void report_item(const char* label) {
    ImGuiContext& g = *GImGui;
    // Without the test engine this macro expands to nothing, which is why both variables are also
    // cast to void below.
    IMGUI_TEST_ENGINE_ITEM_INFO(g.LastItemData.ID, label, g.LastItemData.StatusFlags);
    (void)g;
    (void)label;
}

void draw_image(const qm_gui_images::embedded_image& img, float w, float h) {
    qm_gui_draw_embedded_image(img.bytes, img.size, w, h);
}

// The UI library must not see the left button held once the window manager owns the mouse
// (a minimised window or a window move never reports the release).
void release_left_button() {
    ImGuiContext& g = *GImGui;
    g.IO.MouseDown[0] = false;
    // A negative duration is the library's mark for a button that is not down. Clearing the flag
    // alone would leave the durations of a held button for the rest of this frame.
    g.IO.MouseDownDuration[0] = -1.0f;
    g.IO.MouseDownDurationPrev[0] = -1.0f;
    // Drops the item that took the press, which would otherwise stay active waiting for a release.
    ImGui::ClearActiveID();
}

// Lays an invisible button for the input, then moves the cursor back and draws the image over the
// same rectangle. The action runs last, after the image is drawn, and on mouse down rather than on
// release.
void chrome_image_button(const char* id, const qm_gui_images::embedded_image& normal,
                         const qm_gui_images::embedded_image& hovered_img, const ImVec2& size,
                         const std::function<void()>& action) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, size);
    report_item(id);
    // Counting the active state keeps the hovered image while the button is held, even if the
    // pointer slides off it.
    const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool clicked = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::SetCursorScreenPos(pos);
    draw_image(hovered ? hovered_img : normal, size.x, size.y);
    if (clicked) action();
}

void upper_ascii(std::string& s) {
    // Touches the 26 ASCII letters alone, so the bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The two quantities every length of the root window derives from (legend in chrome_layout.h).
struct root_metrics {
    float W = 0.0f;  // root window width
    float F = 0.0f;  // font size
};

// Where the header's parts sit this frame: its top-left corner (cx, cy), its right edge N.
struct header_frame {
    float W = 0.0f, F = 0.0f;
    float cx = 0.0f, cy = 0.0f, N = 0.0f;
    float G = 0.0f;    // the "Language" label's font size
    ImVec2 lang_text;  // the label's size at G
    qm_gui_header_geometry hg;
};

// Close, maximise/restore and minimise from the right edge; returns their left edge.
float draw_window_buttons(qm_window::window_layer* layer, const header_frame& h) {
    const float bw = h.hg.button_width, bh = h.hg.button_height;
    // Without a layer the buttons are still drawn and show the maximise image, but their actions
    // do nothing.
    const bool maximized = layer != nullptr && layer->is_maximized();
    // x steps left by one button width at a time. With N = 1000 and 40 px buttons, close sits at
    // 960, maximise at 920 and minimise at 880, and 880 is returned.
    float x = h.N - bw;
    ImGui::SetCursorScreenPos(ImVec2(x, h.cy));
    chrome_image_button("##sys_close", qm_gui_images::close_normal, qm_gui_images::close_hovered,
                        ImVec2(bw, bh), [layer] {
                            if (layer) layer->request_close();
                        });
    x -= bw;
    ImGui::SetCursorScreenPos(ImVec2(x, h.cy));
    chrome_image_button("##sys_maximize",
                        maximized ? qm_gui_images::restore_normal : qm_gui_images::maximize_normal,
                        maximized ? qm_gui_images::restore_hovered : qm_gui_images::maximize_hovered,
                        ImVec2(bw, bh), [layer, maximized] {
                            // The state is captured by value, so the action matches the image
                            // drawn in this frame.
                            if (!layer) return;
                            if (maximized) layer->restore();
                            else layer->maximize();
                        });
    x -= bw;
    ImGui::SetCursorScreenPos(ImVec2(x, h.cy));
    chrome_image_button("##sys_minimize", qm_gui_images::minimize_normal, qm_gui_images::minimize_hovered,
                        ImVec2(bw, bh), [layer] {
                            if (!layer) return;
                            // Has to come before the minimise, since the release of this press may
                            // never reach the UI library.
                            release_left_button();
                            layer->minimize();
                        });
    return x;
}

// The drag area left of the window buttons; the window layer hands a press inside its visible
// rectangle to the window manager.
void draw_drag_area(qm_window::window_layer* layer, const header_frame& h) {
    const float bw = h.hg.button_width, bh = h.hg.button_height;
    const float drag_w = qm_gui_drag_area_width(h.W, h.cx, h.N, bw);
    // Stays empty when the strip is 10 px or narrower, or fully clipped. It is handed over in
    // those cases too, so an earlier rectangle does not remain in force.
    qm_window::int_rect drag_rect{};
    if (drag_w > 10.0f) {
        ImGui::SetCursorScreenPos(ImVec2(h.cx, h.cy));
        ImGui::InvisibleButton("##window_drag_area", ImVec2(drag_w, bh));
        report_item("##window_drag_area");
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The window manager takes this press over for the move, so the UI library must forget it
        // here.
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) release_left_button();
        const ImGuiWindow* win = ImGui::GetCurrentWindow();
        // Item positions are in screen space. Subtracting the viewport's origin makes the
        // rectangle relative to the window, as in x = 1300 on a viewport at 1200 giving 100.
        const ImVec2 origin = ImGui::GetMainViewport()->Pos;
        // Clipped to the visible part, so header space that is scrolled out of view does not act
        // as a drag handle.
        const ImRect vis(ImMax(ImVec2(h.cx, h.cy), win->ClipRect.Min),
                         ImMin(ImVec2(h.cx + drag_w, h.cy + bh), win->ClipRect.Max));
        if (vis.GetWidth() > 0 && vis.GetHeight() > 0)
            drag_rect = {static_cast<int>(vis.Min.x - origin.x), static_cast<int>(vis.Min.y - origin.y),
                         static_cast<int>(vis.GetWidth()), static_cast<int>(vis.GetHeight())};
    }
    if (layer) layer->set_drag_area(drag_rect);
}

// The rounded "Language" button with its gradient; true when it was clicked.
bool draw_language_button(const header_frame& h, const ImVec2& lpos, const ImVec2& lsize) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::SetCursorScreenPos(lpos);
    // Unlike the window buttons, this one reports a click on release, with the pointer still over
    // it.
    const bool clicked = ImGui::InvisibleButton("Language", lsize);
    report_item("Language");
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    // Remembers where the button's own vertices begin. The gradient then recolours the fill alone,
    // and the label, added after the shading, keeps its own colour.
    const int vtx0 = dl->VtxBuffer.Size;
    // The fill's colour is replaced by the gradient, but its alpha is kept, so opaque white gives
    // full strength inside and smooth rounded corners.
    dl->AddRectFilled(lpos, lpos + lsize, IM_COL32_WHITE, 8.0f);
    const ImVec4& top = (held && hovered) ? k.lang_held_top
                        : hovered         ? k.lang_hovered_top
                                          : k.lang_normal_top;
    const ImVec4& bottom = (held && hovered) ? k.lang_held_bottom
                           : hovered         ? k.lang_hovered_bottom
                                             : k.lang_normal_bottom;
    qm_gui_shade_gradient(dl, vtx0, lpos, lpos + lsize, top, bottom);
    const ImVec2 tpos(std::floor(lpos.x + (lsize.x - h.lang_text.x) * 0.5f),
                      std::floor(lpos.y + (lsize.y - h.lang_text.y) * 0.5f));
    dl->AddText(ImGui::GetFont(), h.G, tpos, col32(k.lang_label), "Language");
    return clicked;
}

// One row per language, the current one marked with a check; a press switches to it.
void draw_language_rows(qmdev_gui_host& host, float F) {
    ImGui::TableSetupColumn("lang_label", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("lang_check", ImGuiTableColumnFlags_WidthFixed, 2.0f * F);
    // Read once before the loop, so a press does not move the check mark until the next frame.
    const qm_gui_language current = host.language();
    // With F and the current font both at 20 px and a vertical frame padding of 4 px, a row is 20
    // + 8 + 8 = 36 px high.
    const float row_h = ImGui::GetFontSize() + 2.0f * ImGui::GetStyle().FramePadding.y + 0.4f * F;
    for (int i = 0; i < qm_gui_language_count; ++i) {
        const auto lang = static_cast<qm_gui_language>(i);
        const bool selected = lang == current;
        ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
        ImGui::TableSetColumnIndex(0);
        ImGui::PushID(i);
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
        // Spanning all columns makes the check mark's cell part of the clickable row as well.
        const bool pressed = qm_gui_selectable(qm_gui_language_name(lang), selected, ImVec2(0.0f, row_h),
                                               ImGuiSelectableFlags_SpanAllColumns);
        ImGui::PopStyleVar();
        ImGui::PopID();
        ImGui::TableSetColumnIndex(1);
        if (selected) {
            // The square is centred in its cell: in a 36 px row it is 28.8 px wide with 3.6 px
            // above and below.
            const float side = 0.8f * row_h;
            const ImVec2 cell = ImGui::GetCursorScreenPos();
            const float cell_w = ImGui::GetContentRegionAvail().x;
            ImGui::SetCursorScreenPos(
                ImVec2(cell.x + (cell_w - side) * 0.5f, cell.y + (row_h - side) * 0.5f));
            draw_image(qm_gui_images::check_mark, side, side);
        }
        if (pressed) host.set_module_language(lang);
    }
}

// The language popup, opened by the button and hanging from its right edge.
void draw_language_popup(qmdev_gui_host& host, float F, const ImVec2& lpos, bool open) {
    // Both variables are pushed before BeginPopup, which reads them when the window begins, and
    // are popped at the end whether or not the popup is open.
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.4f * F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.8f * F, 0.3f * F));
    if (open) {
        ImGui::OpenPopup("mivor_language_popup");
        // The pivot (1, 0) places the popup's top right corner at lpos, which is the language
        // button's top left corner. The position is set on the opening frame; NoMove then keeps
        // the user from dragging it.
        ImGui::SetNextWindowPos(lpos, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    }
    if (ImGui::BeginPopup("mivor_language_popup",
                          ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::Dummy(ImVec2(0.0f, 0.3f * F));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.6f * F));
        ImGui::PushStyleColor(ImGuiCol_Text, qm_gui_colors().popup_text);
        if (ImGui::BeginTable("lang_table", 2,
                              ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_NoSavedSettings)) {
            draw_language_rows(host, F);
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(0.0f, 0.3f * F));
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
}

// Measures the label first because the layout depends on its size, then begins the child and fills
// in the screen positions. The window buttons, drag area and language button all read the
// completed frame record.
void draw_header(qmdev_gui_host& host, const root_metrics& m) {
    header_frame h;
    h.W = m.W;
    h.F = m.F;
    const float F = m.F;
    h.G = qm_gui_language_label_size(F);
    // Measured at G rather than at the current font size, since the label is later drawn at G.
    h.lang_text = ImGui::GetFont()->CalcTextSizeA(h.G, FLT_MAX, 0.0f, "Language");
    h.hg = qm_gui_header_layout(F, h.lang_text.x, h.lang_text.y);

    ImGui::BeginChild("mivor_header", ImVec2(0.0f, h.hg.height), false, ImGuiWindowFlags_NoScrollbar);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c = ImGui::GetCursorScreenPos();
    h.cx = c.x;
    h.cy = c.y;
    // GetWindowContentRegionMax is relative to the window, so the window position is added to get
    // a screen coordinate.
    h.N = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;

    // The band covers the top of the header. With F = 20 and a header 100 px high it is 36 + 5 =
    // 41 px tall.
    dl->AddRectFilled(ImVec2(h.cx, h.cy), ImVec2(h.N, h.cy + 1.8f * F + 0.05f * h.hg.height),
                      col32(qm_gui_colors().header_band));
    ImGui::SetCursorScreenPos(ImVec2(h.cx + 8.0f + 0.0015f * h.W, h.cy + 8.0f));
    draw_image(qm_gui_images::logo, 0.07f * h.W, 0.025f * h.W);

    qm_window::window_layer* layer = host.window();
    const float buttons_left = draw_window_buttons(layer, h);
    // Republished on each header draw so that qm_gui_app_area can start app windows below the
    // buttons after a resize or a scroll.
    qm_gui_set_launcher_buttons({ImVec2(buttons_left, h.cy), ImVec2(h.N, h.cy + h.hg.button_height)});
    draw_drag_area(layer, h);

    // Aligned to the header's right edge, 2 F below its top.
    const ImVec2 lpos(h.N - h.hg.lang_width, h.cy + 1.8f * F + 0.2f * F);
    const ImVec2 lsize(h.hg.lang_width, h.hg.lang_height);
    const bool lang_clicked = draw_language_button(h, lpos, lsize);
    draw_language_popup(host, F, lpos, lang_clicked);
    ImGui::EndChild();
}

// Places tiles by absolute position inside a child of fixed height. The layout is given the entry
// count, and the caller skips empty categories, so n is at least 1 here.
void draw_app_grid(qmdev_gui_host& host, const gui_app_category& cat, const root_metrics& m, float Cw,
                   const ImVec2& row) {
    const float W = m.W, F = m.F;
    const qm_gui_theme_colors& k = qm_gui_colors();
    const int n = static_cast<int>(cat.entries.size());
    const qm_gui_app_grid g = qm_gui_app_grid_layout(W, F, Cw, n);

    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 1.35f * F));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    // The category name in the ID gives each grid its own scroll position.
    const std::string child = "apps_scroll_" + cat.name;
    // The height stays at 3.8 F however many rows there are; with more than one row a scrollbar
    // appears. The wheel is left to draw_body, which scrolls the whole page.
    ImGui::BeginChild(child.c_str(), ImVec2(g.width, 3.8f * F), false,
                      ImGuiWindowFlags_NoScrollWithMouse | (g.rows > 1 ? 0 : ImGuiWindowFlags_NoScrollbar));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const qm_gui_language lang = host.language();
    for (int i = 0; i < n; ++i) {
        const gui_app_category_entry& e = cat.entries[static_cast<size_t>(i)];
        // An entry without a name falls back to its key. The running check, the item ID and the
        // launch all use this same string, so they must not diverge.
        const std::string name = e.define.name != nullptr ? e.define.name : e.key;
        // Tiles fill row by row: with 3 columns, index 4 lands in column 1 of row 1, both counted
        // from 0.
        const ImVec2 tile(origin.x + static_cast<float>(i % g.columns) * (g.tile_width + g.gap),
                          origin.y + static_cast<float>(i / g.columns) * g.row_pitch);
        const bool disabled = e.define.single_instance && host.module_running(name);
        ImGui::PushID(name.c_str());
        ImGui::SetCursorScreenPos(tile);
        // A running single-instance app's tile takes no clicks.
        if (disabled) ImGui::BeginDisabled();
        ImGui::InvisibleButton("module_row", ImVec2(g.tile_width, g.tile_height));
        report_item(name.c_str());
        if (disabled) ImGui::EndDisabled();
        // Disabled tiles still count as hovered so that their tooltip works. The hand cursor and
        // the launch therefore test the disabled flag separately.
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);

        const float icon = 0.032f * W;
        ImGui::SetCursorScreenPos(
            ImVec2(tile.x + 0.12f * g.tile_width, tile.y + (g.tile_height - icon) * 0.5f));
        if (e.define.icon != nullptr && e.define.icon_size > 0)
            qm_gui_draw_embedded_image(e.define.icon, e.define.icon_size, icon, icon);
        else draw_image(qm_gui_images::default_app_icon, icon, icon);

        const float text_x = tile.x + 0.28f * g.tile_width;
        dl->AddText(ImVec2(text_x, tile.y + 0.7f * F), col32(disabled ? k.app_name_disabled : k.app_name),
                    name.c_str());
        // A missing title becomes an empty string: the subtitle then reads just \"...\" and no
        // tooltip is shown.
        const char* title = e.define.title != nullptr ? qm_gui_tr(e.define.title, lang) : "";
        const std::string subtitle = std::string(title) + "...";
        // Text starts at 28% of the tile and stops 0.1 F before its right edge. A 200 px tile with
        // F = 20 leaves 200 - 56 - 2 = 142 px; narrow tiles keep at least 3 F.
        const float wrap = std::max(g.tile_width - 0.28f * g.tile_width - 0.1f * F, 3.0f * F);
        dl->AddText(font, ImGui::GetFontSize(), ImVec2(text_x, tile.y + 1.7f * F), col32(k.app_subtitle),
                    subtitle.c_str(), nullptr, wrap);
        // The title goes in as an argument, not as the format, so a percent sign in it is shown
        // literally.
        if (hovered && title[0] != '\0') ImGui::SetTooltip("%s", title);
        if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        // Runs after PopID, so the tile's drawing is complete and its ID is off the stack when the
        // host starts the app.
        if (clicked && !disabled) host.launch_app(name.c_str(), nullptr);
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(g.rows) * g.row_pitch));
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Draws one panel from the state read at the start and stores a toggle at the end, so a click
// cannot change the height of a child that has already begun.
void draw_category(qmdev_gui_host& host, const gui_app_category& cat, const root_metrics& m, float Cw) {
    const float F = m.F;
    const qm_gui_theme_colors& k = qm_gui_colors();
    bool expanded = qm_gui_category_expanded(cat.name);
    ImGui::PushID(cat.name.c_str());
    ImGui::PushStyleColor(ImGuiCol_ChildBg, k.category_panel);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.55f * F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(F, 0.4f * F));
    // The open height of 5.25 F leaves room for the grid, which starts 1.35 F below the row's top
    // and is 3.8 F high, ending at 5.15 F.
    ImGui::BeginChild(cat.name.c_str(), ImVec2(Cw, expanded ? 5.25f * F : 2.1f * F), false,
                      ImGuiWindowFlags_NoScrollbar);

    const ImVec2 row = ImGui::GetCursorScreenPos();
    // InvisibleButton does not accept a zero size, so the width is kept at 1 px or more in a very
    // narrow window.
    ImGui::InvisibleButton("section_toggle",
                           ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 1.6f * F));
    // The toggle has the same label in each panel, so the category name is appended to tell them
    // apart in the report.
    report_item(("section_toggle##" + cat.name).c_str());
    const bool toggled = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    std::string title = cat.name;
    upper_ascii(title);
    const float text_h = ImGui::CalcTextSize(title.c_str()).y;
    const float arrow = 1.04f * F;
    // Centres the arrow on 3.5% of the panel width and, but for a small nudge down, on the middle
    // of the title, which starts at 6.5%.
    ImGui::SetCursorScreenPos(ImVec2(row.x + 0.035f * Cw - arrow * 0.5f,
                                     row.y + 0.4f * F + text_h * 0.5f + 0.02f * F - arrow * 0.5f));
    draw_image(expanded ? qm_gui_images::arrow_expanded : qm_gui_images::arrow_collapsed, arrow, arrow);
    ImGui::GetWindowDrawList()->AddText(ImVec2(row.x + 0.065f * Cw, row.y + 0.4f * F),
                                        col32(k.category_title), title.c_str());

    if (!expanded) {
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 1.6f * F));
        ImGui::Dummy(ImVec2(0.0f, 0.1f * F));
    } else if (!cat.entries.empty()) {
        draw_app_grid(host, cat, m, Cw, row);
    }

    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (toggled) expanded = !expanded;  // sizes follow from the next frame
    qm_gui_set_category_expanded(cat.name, expanded);
    ImGui::PopID();
}

// Vertical extent of a drawn column in screen coordinates, which therefore shifts with the body's
// scroll position. The scrollbar uses it to match the column's height.
struct column_extent {
    float top = 0.0f;
    float bottom = 0.0f;
    bool has_apps = false;
};

// Draws the categories from first up to but not including last. An empty range gives top equal to
// bottom and has_apps false.
column_extent draw_column(qmdev_gui_host& host, const std::vector<gui_app_category>& cats, size_t first,
                          size_t last, const root_metrics& m, float Cw) {
    column_extent ext;
    ext.top = ImGui::GetCursorScreenPos().y;
    for (size_t i = first; i < last; ++i) {
        // The gap goes between panels, not above the first one: 5.7 px at W = 1200, on top of the
        // normal item spacing.
        if (i != first) ImGui::Dummy(ImVec2(0.0f, 0.00475f * m.W));
        draw_category(host, cats[i], m, Cw);
        if (!cats[i].entries.empty()) ext.has_apps = true;
    }
    ext.bottom = ImGui::GetCursorScreenPos().y;
    return ext;
}

// Must be called while the body child is current, since it reads and sets that window's scroll. It
// derives the track, then the thumb, then handles press, release and drag in that order before
// painting the thumb.
void draw_body_scrollbar(const root_metrics& m, const column_extent& last_col, float root_bottom) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* body = ImGui::GetCurrentWindow();
    const float W = m.W, F = m.F;
    const qm_gui_theme_colors& k = qm_gui_colors();
    const float T0 = last_col.top, E = last_col.bottom, B = root_bottom;
    const float S = std::max(0.0f, ImGui::GetScrollMaxY());
    const float H = std::max(1.0f, body->InnerRect.GetHeight());
    const float tw = std::max(6.0f, 0.0052f * W);
    // A range of one pixel or less comes from rounding as easily as from real overflow, so it
    // counts as nothing to scroll.
    const bool scrollable = S > 1.0f;

    float track_top, track_bottom;
    if (!scrollable) {
        g_scrollbar_dragging = false;
        // With nothing to scroll the track runs alongside the last column, cut at the root's
        // bottom. A column without height falls back to the full body.
        if (E > T0 + 1.0f) {
            track_top = T0;
            track_bottom = std::min(B, E);
        } else {
            track_top = body->Pos.y;
            track_bottom = B;
        }
    } else {
        const float i1 = std::max(4.0f, 0.2f * F), i2 = std::max(6.0f, 0.35f * F);
        track_top = std::max(body->Pos.y + i1, body->InnerRect.Min.y + i1);
        track_bottom = B - i2;
    }
    const float track_h = track_bottom - track_top;
    // Leaves before the clip rectangle is pushed, so the push and pop stay paired.
    if (track_h <= 1.0f) return;

    const float right = body->InnerRect.Max.x - 0.004f * W;
    const ImRect track(ImVec2(right - tw, track_top), ImVec2(right, track_bottom));
    ImDrawList* dl = body->DrawList;
    // Passing false replaces the current clip instead of intersecting with it, which lets the bar
    // reach down to the root's bottom edge.
    ImGui::PushClipRect(body->Rect().Min, ImVec2(body->Rect().Max.x, std::max(body->Rect().Max.y, B)), false);
    const float track_round = std::min(track_h * 0.5f, 2.0f * tw);
    dl->AddRectFilled(track.Min, track.Max, col32(k.scroll_track), track_round);
    dl->AddRect(track.Min, track.Max, col32(k.scroll_outline), track_round, 0, 1.0f);

    const float scroll = ImGui::GetScrollY();
    qm_gui_scroll_thumb thumb = qm_gui_scrollbar_thumb(track_top, track_h, H, S, scroll, tw);

    ImRect hover_rect = track;
    // The style's touch padding widens the area that reacts, not the bar that is drawn.
    hover_rect.Expand(g.Style.TouchExtraPadding);
    const ImVec2 mouse = g.IO.MousePos;
    // The bar is painted rather than made an item, so hovering is tested by hand. Child windows
    // count because a category panel may be the window under the pointer.
    const bool track_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                               hover_rect.Contains(mouse) && g.HoveredWindow != nullptr &&
                               g.HoveredWindow->Rect().Contains(mouse);
    if (scrollable && track_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        g_scrollbar_dragging = true;
        // A press on the thumb keeps its grab point; elsewhere on the track the thumb centres on
        // the pointer. For a 40 px thumb at 100, a press at 110 stores 10, while one at 300 stores
        // 20 and moves the top to 280.
        const bool in_thumb = mouse.y >= thumb.top && mouse.y < thumb.top + thumb.height;
        g_scrollbar_grab_offset = in_thumb ? mouse.y - thumb.top : thumb.height * 0.5f;
    }
    // Tested without regard to hovering, so a drag goes on outside the bar and ends wherever the
    // button is released.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) g_scrollbar_dragging = false;
    if (g_scrollbar_dragging) {
        // The clamp requires a thumb no taller than the track, a condition the thumb layout has to
        // meet.
        const float top =
            std::clamp(mouse.y - g_scrollbar_grab_offset, track_top, track_bottom - thumb.height);
        ImGui::SetScrollY(qm_gui_scrollbar_drag_scroll(top, track_top, track_h, thumb.height, S));
        // SetScrollY takes effect on the next frame; moving the thumb now keeps it under the
        // pointer in this one.
        thumb.top = top;
    }
    const ImVec4& tc = g_scrollbar_dragging ? k.scroll_thumb_drag
                       : track_hovered      ? k.scroll_thumb_hovered
                                            : k.scroll_thumb;
    dl->AddRectFilled(ImVec2(track.Min.x, thumb.top), ImVec2(track.Max.x, thumb.top + thumb.height),
                      col32(tc), std::min(thumb.height * 0.5f, 3.0f * tw));
    ImGui::PopClipRect();
}

// Draws the panels first, because the scrollbar needs the columns' measured extents. The library's
// own scrollbar and wheel handling are switched off in favour of the code below.
void draw_body(qmdev_gui_host& host, const root_metrics& m, float root_bottom) {
    const float W = m.W, F = m.F;
    ImGui::BeginChild("mivor_body", ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const std::vector<gui_app_category>& cats = host.categories();
    const float A = ImGui::GetContentRegionAvail().x;
    const qm_gui_root_columns cols = qm_gui_root_column_layout(W, A, static_cast<int>(cats.size()));
    // A child width of 0 would mean \"use the remaining space\" to the library and a negative one
    // is taken from the right edge, so the width is held at 1 px or more.
    const float Cw = std::max(1.0f, cols.column_width);
    ImGui::Indent(0.02f * W);

    column_extent left, right;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0.0f, 0.0f));
    const ImGuiTableFlags tflags =
        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_NoPadOuterX;
    // Starting from the cursor leaves the height unchanged if the table does not begin.
    float tallest = ImGui::GetCursorScreenPos().y;
    if (ImGui::BeginTable("mivor_columns", cols.two_columns ? 3 : 1, tflags)) {
        if (cols.two_columns) {
            ImGui::TableSetupColumn("left", ImGuiTableColumnFlags_WidthFixed, Cw);
            ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, 0.0095f * W);
            ImGui::TableSetupColumn("right", ImGuiTableColumnFlags_WidthFixed, Cw);
        } else {
            ImGui::TableSetupColumn("single", ImGuiTableColumnFlags_WidthFixed, Cw);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // The left column takes categories 0 to split - 1: with 5 categories and a left_count of
        // 3, the right one gets 3 and 4. In the single-column layout nothing else is drawn, so
        // left_count must then cover all of them.
        const size_t split = static_cast<size_t>(cols.left_count);
        left = draw_column(host, cats, 0, split, m, Cw);
        if (cols.two_columns) {
            // Column 1 is the empty gap, so the right-hand panels go into column 2.
            ImGui::TableSetColumnIndex(2);
            right = draw_column(host, cats, split, cats.size(), m, Cw);
        }
        tallest = std::max(left.bottom, right.bottom);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // The scrollable height covers the taller column.
    if (ImGui::GetCursorScreenPos().y < tallest) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, tallest));
        // Moving the cursor alone does not reliably extend the content; an item, even an empty
        // one, commits the new height.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }

    ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0.0f && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        // One wheel notch moves three text lines: with F = 20 and 5 px spacing that is 75 px.
        // Wheel up is positive and lowers the scroll value.
        const float target =
            ImGui::GetScrollY() - 3.0f * (F + ImGui::GetStyle().ItemSpacing.y) * io.MouseWheel;
        ImGui::SetScrollY(std::clamp(target, 0.0f, std::max(0.0f, ImGui::GetScrollMaxY())));
    }
    // With two columns the bar belongs to the right one and is left out when no category there has
    // apps. A single column gets it regardless.
    if (!cols.two_columns || right.has_apps)
        draw_body_scrollbar(m, cols.two_columns ? right : left, root_bottom);
    ImGui::EndChild();
}

}  // namespace

// Recolours vertices already in the draw list, from first_vertex to the end of the buffer. Call it
// straight after adding the shape, before anything else is drawn, or later shapes are tinted too.
void qm_gui_shade_gradient(ImDrawList* dl, int first_vertex, const ImVec2& mn, const ImVec2& mx,
                           const ImVec4& a, const ImVec4& b) {
    const float w = mx.x - mn.x, h = mx.y - mn.y;
    for (int i = first_vertex; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert& v = dl->VtxBuffer[i];
        // A rectangle without width or height would divide by zero, so that axis contributes 0.
        // The clamp covers vertices of the smoothed edge that lie just outside.
        const float fa = w > 0.0f ? std::clamp((v.pos.x - mn.x) / w, 0.0f, 1.0f) : 0.0f;
        const float fb = h > 0.0f ? std::clamp((v.pos.y - mn.y) / h, 0.0f, 1.0f) : 0.0f;
        // The blend runs diagonally but mostly downwards: the top right corner is at 0.35, the
        // bottom left at 0.65 and the bottom right at 1.
        const float t = 0.35f * fa + 0.65f * fb;
        // The existing alpha is multiplied in, so transparent edge vertices stay transparent and
        // the outline remains smooth.
        const float va = static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
        const float ch[4] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                             va * (a.w + t * (b.w - a.w))};
        ImU32 out = 0;
        const int shifts[4] = {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT, IM_COL32_A_SHIFT};
        for (int c = 0; c < 4; ++c) {
            const float f = std::clamp(ch[c], 0.0f, 1.0f);
            // Adding 0.5 rounds to the nearest step, so 0.5 becomes 128. The library's shift
            // constants keep the packing right for either channel order.
            out |= static_cast<ImU32>(f * 255.0f + 0.5f) << shifts[c];
        }
        v.col = out;
    }
}

bool qm_gui_category_expanded(const std::string& category) {
    // A category seen for the first time is inserted as expanded; later lookups leave the stored
    // value alone.
    auto [it, inserted] = expanded_map().try_emplace(category, true);
    (void)inserted;
    return it->second;
}

void qm_gui_set_category_expanded(const std::string& category, bool expanded) {
    expanded_map()[category] = expanded;
}

// Expects the root window to be current, as it takes size, font and draw list from there. The
// background goes straight into the root's draw list, then a canvas child holds the header and,
// below it, the body.
void qm_gui_draw_root_window(qmdev_gui_host& host) {
    const std::vector<gui_app_category>& cats = host.categories();
    // Without categories the header is skipped as well, so the launcher button rectangle keeps its
    // last value.
    if (cats.empty()) return;
    ImGuiWindow* root = ImGui::GetCurrentWindow();
    root_metrics m;
    m.W = root->Size.x;
    m.F = ImGui::GetFontSize();
    const qm_gui_theme_colors& k = qm_gui_colors();

    ImDrawList* dl = root->DrawList;
    // The clip is widened to the whole window so the background also covers the padding around the
    // content.
    ImGui::PushClipRect(root->Rect().Min, root->Rect().Max, false);
    // Colours go clockwise from the top left corner, so two top and two bottom values give a
    // purely vertical gradient.
    dl->AddRectFilledMultiColor(root->Rect().Min, root->Rect().Max, col32(k.root_bg_top),
                                col32(k.root_bg_top), col32(k.root_bg_bottom), col32(k.root_bg_bottom));
    ImGui::PopClipRect();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.025f * m.W, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.8f * m.F, 0.25f * m.F));
    // Child backgrounds are made transparent so the gradient shows through the canvas, header and
    // body; category panels push their own colour over this.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("mivor_canvas", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
    draw_header(host, m);
    draw_body(host, m, root->Pos.y + root->Size.y);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}
