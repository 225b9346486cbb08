/*
 * Draws a themed title bar, buttons, checkbox, collapsing header, combo and selectable directly on
 * ImGui's internals. A typical widget measures itself, advances the layout, registers its
 * rectangle, lets ButtonBehavior read the input and then paints with colours from qm_gui_colors(),
 * so the theme must be applied first. The button variants differ in the palette they hand to one
 * shared routine, and qm_gui_combo is built from qm_gui_begin_combo and qm_gui_selectable. The
 * define has to come before the ImGui headers, which read it to enable ImVec2 arithmetic.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "gui_ui/widgets.h"

#include <imgui_internal.h>

#include <cmath>

#include "gui_ui/img_loader.h"
#include "gui_ui/theme.h"

namespace {

// Used both to paint the bar and to move the content below it, so the two cannot disagree.
constexpr float k_title_height = 32.0f;
// Stands in for a null entry in a combo's item array, which ImGui's text functions could not take.
const char* const k_unknown_item = "*Unknown item*";

// Through the style's alpha, so that everything drawn inside BeginDisabled fades with it.
ImU32 col32(const ImVec4& c) { return ImGui::GetColorU32(c); }

// What sets one button variant apart from another; icon_label_button reads it and never changes
// it. There is no separate held label colour: a held button under the pointer uses label_hovered.
struct button_look {
    ImVec4 face, face_hovered, face_held;
    ImVec4 label, label_hovered;
    bool border = false;
    ImVec4 border_col;
    bool fixed_rounding = false;  // 8 instead of the style's frame rounding
    bool shadow = false;
    bool always_centre = false;
};

// Fills the gaps in the caller's own set, so later frames find them filled. The order matters:
// active falls back to hovered, which by then may itself be a copy of normal. With only normal
// given, all four states share one loader and therefore one texture.
void fill_icon_set(qm_gui_button_icons* icons) {
    if (!icons->hovered) icons->hovered = icons->normal;
    if (!icons->active) icons->active = icons->hovered;
    if (!icons->disabled) icons->disabled = icons->normal;
}

// Shared body of the button variants; returns true on the frame the press counts. The ID comes
// from the whole label, while text after "##" is left out of the measuring and drawing, so two
// buttons with the same caption can be told apart by a suffix.
bool icon_label_button(const char* label, const ImVec2& size_arg, qm_gui_button_icons* icons,
                       const button_look& look) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const ImGuiID id = window->GetID(label);

    ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
    label_size.x = std::ceil(label_size.x);
    const bool has_icon = icons != nullptr && icons->normal != nullptr;
    // The icon is a square as high as the text. With text 16 high and an inner spacing of 4 it
    // takes 20 pixels, gap included.
    const float icon_w = has_icon ? label_size.y + style.ItemInnerSpacing.x : 0.0f;

    const ImVec2 pos = window->DC.CursorPos;
    // A zero in size_arg means fit the content on that axis; a negative value is measured back
    // from the right or bottom edge of the available region.
    const ImVec2 size = ImGui::CalcItemSize(size_arg, label_size.x + icon_w + style.FramePadding.x * 2.0f,
                                            label_size.y + style.FramePadding.y * 2.0f);
    const ImRect bb(pos, pos + size);
    // Advances the layout before the clip test, so a button scrolled out of view still takes up
    // its space.
    ImGui::ItemSize(size, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;

    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_None);

    const float rounding = look.fixed_rounding ? 8.0f : style.FrameRounding;
    ImDrawList* dl = window->DrawList;
    // Painted before the face so that it lies beneath. It reaches 1 pixel above and 2 below the
    // button, outside the area that takes clicks.
    if (look.shadow)
        dl->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y - 1.0f), ImVec2(bb.Max.x, bb.Max.y + 2.0f),
                          col32(qm_gui_colors().main_shadow), 8.0f);
    // Dragging off a held button brings back the resting face, which shows that letting go there
    // will not press it.
    const ImVec4& face = (held && hovered) ? look.face_held : hovered ? look.face_hovered : look.face;
    ImGui::RenderNavHighlight(bb, id);
    // RenderFrame takes its border colour and width from the style, so both are pushed for this
    // one call and popped straight after.
    if (look.border) {
        ImGui::PushStyleColor(ImGuiCol_Border, look.border_col);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::RenderFrame(bb.Min, bb.Max, col32(face), true, rounding);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    } else {
        ImGui::RenderFrame(bb.Min, bb.Max, col32(face), false, rounding);
    }

    const ImVec4& text_col = hovered ? look.label_hovered : look.label;
    ImGui::PushStyleColor(ImGuiCol_Text, text_col);
    if (has_icon) {
        fill_icon_set(icons);
        const bool disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
        qm_gui_img_loader* img = disabled            ? icons->disabled.get()
                                 : (held && hovered) ? icons->active.get()
                                 : hovered           ? icons->hovered.get()
                                                     : icons->normal.get();
        // Icon and label are centred as one group: icon_w 20 and a label 50 wide in a button 100
        // wide start at 15, and the text at 35. The floor keeps the offset on whole pixels.
        const float group_w = icon_w + label_size.x;
        const float gx = bb.Min.x + std::floor((size.x - group_w) * 0.5f);
        const float gy = bb.Min.y + std::floor((size.y - label_size.y) * 0.5f);
        if (img != nullptr) {
            // May upload the picture on this very call. If there is no texture the label keeps its
            // place, so the button does not shift once the icon appears.
            ImTextureID tex = img->texture();
            if (tex != ImTextureID())
                dl->AddImage(tex, ImVec2(gx, gy), ImVec2(gx + label_size.y, gy + label_size.y), ImVec2(0, 0),
                             ImVec2(1, 1), IM_COL32_WHITE);
        }
        const ImVec2 lmin(gx + icon_w, gy);
        ImGui::RenderTextClipped(lmin, ImVec2(lmin.x + label_size.x, lmin.y + label_size.y), label, nullptr,
                                 &label_size, ImVec2(0.5f, 0.5f), &bb);
    } else {
        // Matters only without an icon, since the icon branch centres its group regardless of the
        // style.
        const ImVec2 align = look.always_centre ? ImVec2(0.5f, 0.5f) : style.ButtonTextAlign;
        ImGui::RenderTextClipped(bb.Min + style.FramePadding, bb.Max - style.FramePadding, label, nullptr,
                                 &label_size, align, &bb);
    }
    ImGui::PopStyleColor();

    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
    return pressed;
}

}  // namespace

// Paints a title strip over the top of the current window and moves the cursor below it. Call it
// right after Begin, before other content. A null open leaves out the close button; otherwise a
// click sets *open to false and leaves it to the caller to stop showing the window.
void qm_gui_title_bar(const char* title, bool* open) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // Windows are never docked in this build, so the strip is always ours to paint.
    ImGuiContext& g = *GImGui;
    const qm_gui_theme_colors& k = qm_gui_colors();
    const float x = window->Pos.x, y = window->Pos.y, w = window->Size.x;
    const float r = window->WindowRounding;
    ImDrawList* dl = window->DrawList;

    // The normal clip rectangle leaves out the window's edges, so it is replaced, not intersected,
    // with the full window rectangle.
    ImGui::PushClipRect(window->Rect().Min, window->Rect().Max, false);
    // The strip is drawn in three pieces because a multi-colour rectangle cannot have rounded
    // corners: a solid left cap, the gradient, and a solid right cap. Each cap is as wide as the
    // corner radius and matches the gradient's colour at its side.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + r, y + k_title_height), col32(k.title_left), r,
                      ImDrawFlags_RoundCornersTopLeft);
    dl->AddRectFilledMultiColor(ImVec2(x + r, y), ImVec2(x + w - r, y + k_title_height), col32(k.title_left),
                                col32(k.title_right), col32(k.title_right), col32(k.title_left));
    dl->AddRectFilled(ImVec2(x + w - r, y), ImVec2(x + w, y + k_title_height), col32(k.title_right), r,
                      ImDrawFlags_RoundCornersTopRight);

    if (title != nullptr && title[0] != '\0') {
        // Stops at "##", so an ID suffix in the title is not shown.
        const char* end = ImGui::FindRenderedTextEnd(title);
        const ImVec2 ts = ImGui::CalcTextSize(title, end);
        dl->AddText(ImVec2(x + r + 2.0f, y + (k_title_height - ts.y) * 0.5f), col32(k.title_text), title,
                    end);
    }

    if (open != nullptr) {
        const ImRect bb(ImVec2(x + w - 69.0f, y), ImVec2(x + w, y + k_title_height));
        const ImGuiID id = window->GetID("##mivor_close");
        // Added without ItemSize, so the close button does not disturb the layout cursor.
        if (ImGui::ItemAdd(bb, id)) {
            bool hovered = false, held = false;
            const bool pressed =
                ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
            // Rounded at the top right like the strip, so the highlight does not poke out of the
            // window's corner.
            if (hovered)
                dl->AddRectFilled(bb.Min, bb.Max, col32(k.title_close_hovered), r,
                                  ImDrawFlags_RoundCornersTopRight);
            if (pressed) *open = false;
            IMGUI_TEST_ENGINE_ITEM_INFO(id, "##mivor_close", g.LastItemData.StatusFlags);
        }
        // The 15 pixel cross is centred across the 69 pixel button: its middle is 42 - 7.5 = 34.5
        // from the right edge, half of 69.
        const ImVec2 a(x + w - 42.0f, y + 7.5f);
        const ImVec2 b(a.x + 15.0f, a.y + 15.0f);
        dl->AddLine(a, b, col32(k.white), 2.0f);
        dl->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), col32(k.white), 2.0f);
    }
    ImGui::PopClipRect();
    (void)g;

    // Without this step the first widget would be laid out underneath the painted strip.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + k_title_height);
}

// Held and resting faces are the same colour, so pressing shows as the lighter hover shade going
// dark again. The corner radius is fixed, so a pushed frame rounding does not alter this button.
bool qm_gui_main_button(const char* label, const ImVec2& size, qm_gui_button_icons* icons) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    button_look look;
    look.face = k.accent;
    look.face_hovered = k.accent_light;
    look.face_held = k.accent;
    look.label = k.white;
    look.label_hovered = k.white;
    look.fixed_rounding = true;
    look.shadow = true;
    look.always_centre = true;
    return icon_label_button(label, size, icons, look);
}

// The face is neutral until hovered, then fills with the accent; the label turns white at the same
// moment to stay readable.
bool qm_gui_blue_button(const char* label, const ImVec2& size, qm_gui_button_icons* icons) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    button_look look;
    look.face = k.face;
    look.face_hovered = k.accent_light;
    look.face_held = k.accent;
    look.label = k.text_dark;
    look.label_hovered = k.white;
    return icon_label_button(label, size, icons, look);
}

// Same behaviour as the blue button with the danger colours, and the same neutral face at rest, so
// the warning colour appears on hover.
bool qm_gui_red_button(const char* label, const ImVec2& size, qm_gui_button_icons* icons) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    button_look look;
    look.face = k.face;
    look.face_hovered = k.danger_light;
    look.face_held = k.danger;
    look.label = k.text_dark;
    look.label_hovered = k.white;
    return icon_label_button(label, size, icons, look);
}

// Has an accent outline and label even at rest, which marks it as a button among table cells. The
// outline is fixed at 1 pixel whatever the style's border size.
bool qm_gui_blue_table_button(const char* label, const ImVec2& size, qm_gui_button_icons* icons) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    button_look look;
    look.face = k.face;
    look.face_hovered = k.accent_light;
    look.face_held = k.accent;
    look.label = k.accent;
    look.label_hovered = k.white;
    look.border = true;
    look.border_col = k.accent;
    return icon_label_button(label, size, icons, look);
}

// Unlike the other red button it is tinted at rest, and its label turns dark on hover, not white.
bool qm_gui_red_table_button(const char* label, const ImVec2& size, qm_gui_button_icons* icons) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    button_look look;
    look.face = k.danger_pale;
    look.face_hovered = k.danger_light;
    look.face_held = k.danger;
    look.label = k.danger;
    look.label_hovered = k.text_dark;
    look.border = true;
    look.border_col = k.danger;
    return icon_label_button(label, size, icons, look);
}

// Flips *value on a press and returns true for that frame. Box and label form one clickable
// rectangle, so a click on the text toggles too.
bool qm_gui_checkbox(const char* label, bool* value) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const qm_gui_theme_colors& k = qm_gui_colors();
    const ImGuiID id = window->GetID(label);
    const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);

    // The box is as high as a framed line: font size 16 with a vertical padding of 3 gives a side
    // of 22.
    const float s = g.FontSize + style.FramePadding.y * 2.0f;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect total_bb(
        pos, pos + ImVec2(s + (label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f),
                          label_size.y + style.FramePadding.y * 2.0f));
    ImGui::ItemSize(total_bb, style.FramePadding.y);
    // A clipped checkbox leaves *value alone but still reports its checked state to the test
    // engine.
    if (!ImGui::ItemAdd(total_bb, id)) {
        IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                    g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Checkable |
                                        (*value ? ImGuiItemStatusFlags_Checked : 0));
        return false;
    }

    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(total_bb, id, &hovered, &held);
    // The value changes before anything is painted, so the new state shows in the same frame.
    if (pressed) {
        *value = !*value;
        ImGui::MarkItemEdited(id);
    }

    const ImRect check_bb(pos, pos + ImVec2(s, s));
    ImGui::RenderNavHighlight(total_bb, id);
    // A checked box stays accent coloured even while held; the white held shade applies to an
    // unchecked one.
    const ImVec4& fill = *value ? k.accent : (held && hovered) ? k.white : k.grey_pale;
    ImGui::PushStyleColor(ImGuiCol_Border, hovered ? k.accent : k.check_border);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::RenderFrame(check_bb.Min, check_bb.Max, col32(fill), true, 4.0f);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    // The mixed state wins over the tick, so a box standing for differing values shows a square
    // whatever *value holds.
    const bool mixed = (g.LastItemData.InFlags & ImGuiItemFlags_MixedValue) != 0;
    if (mixed) {
        const float pad = ImMax(1.0f, IM_FLOOR(s / 3.6f));
        window->DrawList->AddRectFilled(check_bb.Min + ImVec2(pad, pad), check_bb.Max - ImVec2(pad, pad),
                                        col32(k.white), style.FrameRounding);
    } else if (*value) {
        // With a side of 22 the padding is floor(22 / 6) = 3, which leaves a tick 16 wide.
        const float pad = ImMax(1.0f, IM_FLOOR(s / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, check_bb.Min + ImVec2(pad, pad), col32(k.white),
                               s - pad * 2.0f);
    }
    if (label_size.x > 0.0f)
        ImGui::RenderText(
            ImVec2(check_bb.Max.x + style.ItemInnerSpacing.x, check_bb.Min.y + style.FramePadding.y), label);

    IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Checkable |
                                    (*value ? ImGuiItemStatusFlags_Checked : 0));
    return pressed;
}

namespace {

// How a press on the header counts: on the arrow at once, elsewhere on release (or a double
// click when asked for).
ImGuiButtonFlags header_button_flags(ImGuiTreeNodeFlags flags, bool is_leaf, bool over_arrow,
                                     bool window_hovered) {
    ImGuiButtonFlags button_flags = ImGuiButtonFlags_None;
    if (flags & ImGuiTreeNodeFlags_AllowItemOverlap) button_flags |= ImGuiButtonFlags_AllowItemOverlap;
    // Lets a drag held over a closed header open it, so that its contents can become drop targets.
    if (!is_leaf) button_flags |= ImGuiButtonFlags_PressedOnDragDropHold;
    // Clicks made with Ctrl, Shift or Alt held are ignored, except on the arrow of the window
    // under the mouse.
    if (!window_hovered || !over_arrow) button_flags |= ImGuiButtonFlags_NoKeyModifiers;
    if (over_arrow) button_flags |= ImGuiButtonFlags_PressedOnClick;
    else if (flags & ImGuiTreeNodeFlags_OpenOnDoubleClick)
        button_flags |= ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick;
    else button_flags |= ImGuiButtonFlags_PressedOnClickRelease;
    return button_flags;
}

// Whether this frame's press, drag-drop hold or arrow key opens or closes the header.
bool header_toggled(ImGuiID id, ImGuiTreeNodeFlags flags, bool pressed, bool over_arrow, bool is_open) {
    ImGuiContext& g = *GImGui;
    bool toggled = false;
    // A press that comes from a drag-drop hold is kept apart: it can open the header below but
    // never close it, or a hovering payload could shut the area it is aiming for.
    if (pressed && g.DragDropHoldJustPressedId != id) {
        // Without either open-on flag any press toggles. With one, a plain click is not enough,
        // but keyboard or gamepad activation still is.
        if ((flags & (ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick)) == 0 ||
            g.NavActivateId == id)
            toggled = true;
        // The mouse position means nothing while navigation keys are in charge, hence the second
        // condition.
        if (flags & ImGuiTreeNodeFlags_OpenOnArrow) toggled |= over_arrow && !g.NavDisableMouseHover;
        if ((flags & ImGuiTreeNodeFlags_OpenOnDoubleClick) && g.IO.MouseClickedCount[0] == 2) toggled = true;
    } else if (pressed && g.DragDropHoldJustPressedId == id) {
        if (!is_open) toggled = true;
    }
    // Left closes an open header and Right opens a closed one. Cancelling the move request uses up
    // the key, so focus does not jump to a neighbour as well.
    if (g.NavId == id && g.NavMoveDir == ImGuiDir_Left && is_open) {
        toggled = true;
        ImGui::NavMoveRequestCancel();
    }
    if (g.NavId == id && g.NavMoveDir == ImGuiDir_Right && !is_open) {
        toggled = true;
        ImGui::NavMoveRequestCancel();
    }
    return toggled;
}

// Where the header's frame and label sit.
struct header_geometry {
    ImRect frame_bb;
    ImVec2 text_pos;
    // Room kept to the left of the label for the arrow or bullet; a leaf without a bullet takes it
    // back when painted.
    float text_offset_x = 0.0f;
    ImVec2 label_size;
    // Points into the caller's label, so this struct must not outlive that string.
    const char* label_end = nullptr;
};

// White frame with a border (accent when lit), the arrow or bullet, and the label. Open: square
// bottom corners so the area below joins the header.
void paint_header(ImGuiID id, ImGuiTreeNodeFlags flags, const char* label, header_geometry h, bool is_open,
                  bool lit) {
    // The geometry arrives by value, so the shifts of text_pos and frame_bb further down stay
    // local to the painting.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const qm_gui_theme_colors& k = qm_gui_colors();
    const bool is_leaf = (flags & ImGuiTreeNodeFlags_Leaf) != 0;
    const ImU32 ink = col32(lit ? k.accent : k.text_dark);
    const ImDrawFlags corners = is_open ? ImDrawFlags_RoundCornersTop : ImDrawFlags_RoundCornersAll;
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(h.frame_bb.Min, h.frame_bb.Max, col32(k.white), style.FrameRounding, corners);
    // The half pixel inset puts the 1 pixel line on pixel centres; on the edge itself it would
    // smear over two rows.
    dl->AddRect(h.frame_bb.Min + ImVec2(0.5f, 0.5f), h.frame_bb.Max - ImVec2(0.5f, 0.5f),
                col32(lit ? k.accent : k.border), style.FrameRounding, corners, 1.0f);
    ImGui::RenderNavHighlight(h.frame_bb, id, ImGuiNavHighlightFlags_TypeThin);
    if (flags & ImGuiTreeNodeFlags_Bullet)
        ImGui::RenderBullet(
            dl, ImVec2(h.text_pos.x - h.text_offset_x * 0.60f, h.text_pos.y + g.FontSize * 0.5f), ink);
    else if (!is_leaf)
        ImGui::RenderArrow(
            dl,
            ImVec2(h.text_pos.x - h.text_offset_x + style.FramePadding.x, h.text_pos.y + g.FontSize * 0.15f),
            ink, is_open ? ImGuiDir_Down : ImGuiDir_Right, 0.70f);
    else h.text_pos.x -= h.text_offset_x;
    // Done after the frame is painted: the frame keeps its full width and only the label is cut
    // short, leaving room for a button at the right end.
    if (flags & ImGuiTreeNodeFlags_ClipLabelForTrailingButton)
        h.frame_bb.Max.x -= g.FontSize + style.FramePadding.x;
    ImGui::PushStyleColor(ImGuiCol_Text, lit ? k.accent : k.text_dark);
    ImGui::RenderTextClipped(h.text_pos, h.frame_bb.Max, label, h.label_end, &h.label_size);
    ImGui::PopStyleColor();
}

// The library's framed tree-node behaviour (no tree push), with our painting.
bool header_behavior(ImGuiID id, ImGuiTreeNodeFlags flags, const char* label) {
    // Measures the frame, reads the stored open state, handles input, then paints. Returns whether
    // the body should be shown, not whether something changed this frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const ImVec2 padding = style.FramePadding;
    header_geometry h;
    h.label_end = ImGui::FindRenderedTextEnd(label);
    h.label_size = ImGui::CalcTextSize(label, h.label_end, false);

    // With font size 16 and a vertical padding of 12 the frame is 40 high. The outer ImMax lets a
    // label of several lines make it taller.
    const float frame_height =
        ImMax(ImMin(window->DC.CurrLineSize.y, g.FontSize + padding.y * 2), h.label_size.y + padding.y * 2);
    ImRect& frame_bb = h.frame_bb;
    frame_bb.Min.x =
        (flags & ImGuiTreeNodeFlags_SpanFullWidth) ? window->WorkRect.Min.x : window->DC.CursorPos.x;
    frame_bb.Min.y = window->DC.CursorPos.y;
    frame_bb.Max.x = window->WorkRect.Max.x;
    frame_bb.Max.y = window->DC.CursorPos.y + frame_height;
    // Widens the frame past the content on both sides: a window padding of 8 gives 3 pixels on the
    // left and 4 on the right.
    frame_bb.Min.x -= IM_FLOOR(window->WindowPadding.x * 0.5f - 1.0f);
    frame_bb.Max.x += IM_FLOOR(window->WindowPadding.x * 0.5f);

    h.text_offset_x = g.FontSize + padding.x * 3;
    const float text_offset_y = ImMax(padding.y, window->DC.CurrLineTextBaseOffset);
    const float text_width = g.FontSize + (h.label_size.x > 0.0f ? h.label_size.x + padding.x * 2 : 0.0f);
    h.text_pos = ImVec2(window->DC.CursorPos.x + h.text_offset_x, window->DC.CursorPos.y + text_offset_y);
    // Reports the text width, not the frame's, so a frame stretched across the window does not
    // count as content width.
    ImGui::ItemSize(ImVec2(text_width, frame_height), padding.y);

    const bool is_leaf = (flags & ImGuiTreeNodeFlags_Leaf) != 0;
    // Comes before ItemAdd so that an off-screen header still returns its stored state and takes
    // up a pending SetNextItemOpen.
    bool is_open = ImGui::TreeNodeBehaviorIsOpen(id, flags);
    const bool item_add = ImGui::ItemAdd(frame_bb, id);
    g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_HasDisplayRect;
    g.LastItemData.DisplayRect = frame_bb;
    // Returns the open state even when clipped; returning false would drop the body while the
    // header is scrolled out of view, and the content height would jump.
    if (!item_add) {
        IMGUI_TEST_ENGINE_ITEM_INFO(g.LastItemData.ID, label,
                                    g.LastItemData.StatusFlags |
                                        (is_leaf ? 0 : ImGuiItemStatusFlags_Openable) |
                                        (is_open ? ImGuiItemStatusFlags_Opened : 0));
        return is_open;
    }

    const float arrow_hit_x1 = (h.text_pos.x - h.text_offset_x) - style.TouchExtraPadding.x;
    const float arrow_hit_x2 =
        (h.text_pos.x - h.text_offset_x) + (g.FontSize + padding.x * 2.0f) + style.TouchExtraPadding.x;
    // Testing x is enough, since ButtonBehavior already limits presses to the frame. With font
    // size 16 and a horizontal padding of 6 the zone is 28 wide, plus any touch padding on both
    // sides.
    const bool over_arrow = g.IO.MousePos.x >= arrow_hit_x1 && g.IO.MousePos.x < arrow_hit_x2;
    const ImGuiButtonFlags button_flags =
        header_button_flags(flags, is_leaf, over_arrow, window == g.HoveredWindow);

    const bool selected = (flags & ImGuiTreeNodeFlags_Selected) != 0;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(frame_bb, id, &hovered, &held, button_flags);
    // The test on is_leaf comes first, so a leaf never toggles or uses up an arrow key.
    if (!is_leaf && header_toggled(id, flags, pressed, over_arrow, is_open)) {
        is_open = !is_open;
        // Written under the ID that TreeNodeBehaviorIsOpen reads next frame. Since is_open has
        // already flipped, the painting below and the return value show the change at once.
        window->DC.StateStorage->SetInt(id, is_open);
        g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_ToggledOpen;
    }
    if (flags & ImGuiTreeNodeFlags_AllowItemOverlap) ImGui::SetItemAllowOverlap();

    paint_header(id, flags, label, h, is_open, hovered || selected);

    IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                g.LastItemData.StatusFlags | (is_leaf ? 0 : ImGuiItemStatusFlags_Openable) |
                                    (is_open ? ImGuiItemStatusFlags_Opened : 0));
    return is_open;
}

}  // namespace

// Returns true while the body should be drawn. NoTreePushOnOpen means nothing is pushed for the
// body, so the caller must not call TreePop.
bool qm_gui_collapsing_header(const char* label, ImGuiTreeNodeFlags flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // These three apply to the header alone: they are popped before returning, so the body uses
    // the caller's style. The measuring in header_behavior depends on this padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 12.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 16.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool open =
        header_behavior(window->GetID(label),
                        flags | ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_NoTreePushOnOpen |
                            ImGuiTreeNodeFlags_NoAutoOpenOnLog,
                        label);
    ImGui::PopStyleVar(3);
    return open;
}

// Begins the panel under an open header and paints its background. True means content can be
// added. The ID pushed here and the child begun below are both still open on return.
bool qm_gui_collapsing_area(const char* str_id) {
    ImGui::PushID(str_id);
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // Takes back the spacing that follows the header, so the panel touches the header's square
    // bottom edge.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - style.ItemSpacing.y);

    // This Dear ImGui has no auto-resizing child: size the child to the content height it
    // measured last frame (the child's name is built the way BeginChild builds it).
    const char* child_name = "##CollapsingArea";
    // The ID is hashed under the pushed str_id, so several areas in one window get separate
    // children and separate remembered heights.
    const ImGuiID child_id = parent->GetID(child_name);
    char full_name[512];
    ImFormatString(full_name, IM_ARRAYSIZE(full_name), "%s/%s_%08X", parent->Name, child_name, child_id);
    // There is no measurement on the first frame, so the area starts 1 pixel high and takes its
    // real height a frame later. Content that grows or shrinks is likewise followed one frame
    // behind.
    float height = 1.0f;
    if (ImGuiWindow* prev = ImGui::FindWindowByName(full_name)) {
        // Content 200 high with a padding of 8 gives 216.
        const float measured = prev->ContentSize.y + prev->WindowPadding.y * 2.0f;
        if (measured > height) height = measured;
    }
    const bool visible =
        ImGui::BeginChildEx(child_name, child_id, ImVec2(0.0f, height), false, ImGuiWindowFlags_None);
    if (!visible) return false;

    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const ImVec2 origin = ImGui::GetCursorPos();
    // Counts towards the measured content, so even an empty area has some size. The cursor returns
    // to origin at the end, so the caller's first item is not pushed down.
    ImGui::Dummy(style.ItemSpacing);
    const qm_gui_theme_colors& k = qm_gui_colors();
    ImVec4 bg = style.Colors[ImGuiCol_ChildBg];
    bg.w *= style.Alpha;
    const ImRect r = child->Rect();
    // The frame may reach past the parent's clip (scrolled partly out of view): never paint there.
    ImRect clip = r;
    clip.ClipWithFull(parent->ClipRect);
    // Replaces the child's own clip rectangle, which could cut off the border at the edges. The
    // intersection with the parent's clip computed above keeps the painting in bounds.
    ImGui::PushClipRect(clip.Min, clip.Max, false);
    // Drawn before the caller adds anything, so the content lands on top. Only the bottom corners
    // are round, to continue the header's shape.
    child->DrawList->AddRectFilled(r.Min, r.Max, col32(bg), 16.0f, ImDrawFlags_RoundCornersBottom);
    child->DrawList->AddRect(r.Min + ImVec2(0.5f, 0.5f), r.Max - ImVec2(0.5f, 0.5f), col32(k.border), 16.0f,
                             ImDrawFlags_RoundCornersBottom, 1.0f);
    ImGui::PopClipRect();
    ImGui::SetCursorPos(origin);
    return true;
}

// Draws the closed combo box and, while its popup is open, begins the popup. The caller must call
// EndCombo when this returns true, and only then. A width of zero or less fits the box to the
// preview text.
bool qm_gui_begin_combo(const char* label, const char* preview, float width) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Settings from SetNextWindow calls are meant for the popup. They are set aside here, put back
    // just before the popup begins, and dropped if it is closed.
    const ImGuiNextWindowDataFlags backup_next = g.NextWindowData.Flags;
    g.NextWindowData.ClearFlags();
    if (window->SkipItems) return false;

    const ImGuiStyle& style = g.Style;
    const qm_gui_theme_colors& k = qm_gui_colors();
    if (preview == nullptr) preview = "";
    const ImGuiID id = window->GetID(label);
    const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 preview_size = ImGui::CalcTextSize(preview, nullptr, true);
    const float arrow_w = g.FontSize + style.FramePadding.y * 2.0f;
    const float w = width > 0.0f ? width : preview_size.x + arrow_w + style.FramePadding.x * 2.0f;
    const ImRect bb(window->DC.CursorPos,
                    window->DC.CursorPos + ImVec2(w, g.FontSize + style.FramePadding.y * 2.0f));
    // The label on the right takes layout space but is not clickable: ButtonBehavior gets bb
    // alone.
    const ImRect total_bb(
        bb.Min, bb.Max + ImVec2(label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f, 0.0f));
    ImGui::ItemSize(total_bb, style.FramePadding.y);
    if (!ImGui::ItemAdd(total_bb, id, &bb)) return false;

    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // Derived from the combo's own ID, so every combo opens its own popup.
    const ImGuiID popup_id = ImHashStr("##ComboPopup", 0, id);
    bool popup_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    if (pressed && !popup_open) {
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
        // Set by hand so that the popup already begins in the frame of the click.
        popup_open = true;
    }

    ImDrawList* dl = window->DrawList;
    ImGui::RenderNavHighlight(bb, id);
    dl->AddRect(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f),
                col32(hovered ? k.accent : k.border), style.FrameRounding, ImDrawFlags_RoundCornersAll, 1.0f);
    const float arrow_x = bb.Max.x - arrow_w;
    // A box narrower than the arrow's square leaves the arrow out.
    if (bb.GetWidth() >= arrow_w) {
        // Scales with the font: at size 16, t is 5.12, so the triangle is about 8.9 wide and 7.7
        // high.
        const float t = 0.32f * g.FontSize;
        const float cx = arrow_x + arrow_w * 0.5f;
        const float cy = bb.Min.y + style.FramePadding.y + 3.0f + 0.4f * g.FontSize;
        dl->AddTriangleFilled(ImVec2(cx - 0.866f * t, cy - 0.75f * t),
                              ImVec2(cx + 0.866f * t, cy - 0.75f * t), ImVec2(cx, cy + 0.75f * t),
                              ImGui::GetColorU32(ImGuiCol_Text));
    }
    const ImVec2 text_min(bb.Min.x + style.FramePadding.x + 6.0f, bb.Min.y + style.FramePadding.y);
    // The right limit stops a long preview short of the arrow, and ImMax keeps it from falling
    // left of the start in a very narrow box.
    ImGui::RenderTextClipped(text_min, ImVec2(ImMax(text_min.x, arrow_x), bb.Max.y), preview, nullptr,
                             nullptr);
    if (label_size.x > 0.0f)
        ImGui::RenderText(ImVec2(bb.Max.x + style.ItemInnerSpacing.x, bb.Min.y + style.FramePadding.y),
                          label);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Openable |
                                    (popup_open ? ImGuiItemStatusFlags_Opened : 0));

    if (!popup_open) return false;
    g.NextWindowData.Flags = backup_next;
    return ImGui::BeginComboPopup(popup_id, bb, ImGuiComboFlags_HeightRegular);
}

namespace {

// Translates selectable flags to button flags. If no press flag results, ButtonBehavior uses its
// default, a click and release on the same item.
ImGuiButtonFlags selectable_button_flags(ImGuiSelectableFlags flags) {
    ImGuiButtonFlags button_flags = 0;
    if (flags & ImGuiSelectableFlags_NoHoldingActiveID) button_flags |= ImGuiButtonFlags_NoHoldingActiveId;
    if (flags & ImGuiSelectableFlags_SelectOnClick) button_flags |= ImGuiButtonFlags_PressedOnClick;
    if (flags & ImGuiSelectableFlags_SelectOnRelease) button_flags |= ImGuiButtonFlags_PressedOnRelease;
    if (flags & ImGuiSelectableFlags_AllowDoubleClick)
        button_flags |= ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick;
    if (flags & ImGuiSelectableFlags_AllowItemOverlap) button_flags |= ImGuiButtonFlags_AllowItemOverlap;
    return button_flags;
}

// Chosen: the pale accent with an accent bar, apart from the grey of a mere hover.
void paint_selectable_background(ImDrawList* dl, const ImRect& bb, bool selected, bool hovered, bool held) {
    const qm_gui_theme_colors& k = qm_gui_colors();
    const float rounding = ImGui::GetStyle().FrameRounding;
    // Selection is tested before hover, so a chosen row keeps its colour under the pointer,
    // slightly darker, and does not change while held. A row neither chosen nor hovered gets no
    // background.
    if (selected) {
        const ImVec4& c = hovered ? k.selection_hovered : k.selection;
        dl->AddRectFilled(ImVec2(bb.Min.x + 4.0f, bb.Min.y), bb.Max, col32(c), rounding);
        // The bar runs from 4 to 7 pixels inside the left edge, 3 wide, on top of the fill that
        // starts at the same 4.
        dl->AddRectFilled(ImVec2(bb.Min.x + 4.0f, bb.Min.y), ImVec2(bb.Min.x + 7.0f, bb.Max.y),
                          col32(k.accent), rounding, ImDrawFlags_RoundCornersLeft);
    } else if (hovered) {
        const ImVec4& c = held ? k.border : k.grey_pale;
        dl->AddRectFilled(ImVec2(bb.Min.x + 4.0f, bb.Min.y), bb.Max, col32(c), rounding);
    }
}

}  // namespace

// A row that returns true when pressed. It does not change the selection itself: selected is input
// only, and the caller keeps the state. A zero in size_arg takes the label's size on that axis,
// and a zero width also stretches the row across the available space.
bool qm_gui_selectable(const char* label, bool selected, const ImVec2& size_arg, ImGuiSelectableFlags flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;

    const ImGuiID id = window->GetID(label);
    const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
    ImVec2 size(size_arg.x != 0.0f ? size_arg.x : label_size.x,
                size_arg.y != 0.0f ? size_arg.y : label_size.y);
    ImVec2 pos = window->DC.CursorPos;
    // Lines the text up with taller framed items earlier on the same line.
    pos.y += window->DC.CurrLineTextBaseOffset;
    // Reported before the row is widened, so filling the available width does not feed back into
    // the window's content width.
    ImGui::ItemSize(size, 0.0f);

    const bool span_all_columns = (flags & ImGuiSelectableFlags_SpanAllColumns) != 0;
    const float min_x = span_all_columns ? window->ParentWorkRect.Min.x : pos.x;
    const float max_x = span_all_columns ? window->ParentWorkRect.Max.x : window->WorkRect.Max.x;
    if (size_arg.x == 0.0f || (flags & ImGuiSelectableFlags_SpanAvailWidth))
        size.x = ImMax(label_size.x, max_x - min_x);

    const ImVec2 text_min(pos.x + 6.0f, pos.y);
    const ImVec2 text_max(min_x + size.x, pos.y + size.y);
    ImRect bb(min_x, pos.y, text_max.x, text_max.y);
    // Grows the row into the spacing around it so that stacked rows leave no dead gap. With a
    // vertical spacing of 5 it adds 2 above and 3 below, so neighbours meet without overlapping.
    if ((flags & ImGuiSelectableFlags_NoPadWithHalfSpacing) == 0) {
        const float spacing_x = span_all_columns ? 0.0f : style.ItemSpacing.x;
        const float spacing_y = style.ItemSpacing.y;
        const float spacing_l = IM_FLOOR(spacing_x * 0.50f);
        const float spacing_u = IM_FLOOR(spacing_y * 0.50f);
        bb.Min.x -= spacing_l;
        bb.Min.y -= spacing_u;
        bb.Max.x += spacing_x - spacing_l;
        bb.Max.y += spacing_y - spacing_u;
    }

    const float backup_clip_min_x = window->ClipRect.Min.x;
    const float backup_clip_max_x = window->ClipRect.Max.x;
    // ItemAdd clips against the current column, which could reject a row reaching beyond it. The
    // clip is widened for that one call and restored before the early return.
    if (span_all_columns) {
        window->ClipRect.Min.x = window->ParentWorkRect.Min.x;
        window->ClipRect.Max.x = window->ParentWorkRect.Max.x;
    }
    const bool disabled_item = (flags & ImGuiSelectableFlags_Disabled) != 0;
    const bool item_add =
        ImGui::ItemAdd(bb, id, nullptr, disabled_item ? ImGuiItemFlags_Disabled : ImGuiItemFlags_None);
    if (span_all_columns) {
        window->ClipRect.Min.x = backup_clip_min_x;
        window->ClipRect.Max.x = backup_clip_max_x;
    }
    if (!item_add) return false;

    const bool disabled_global = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    // The flag given to ItemAdd marks this item only; BeginDisabled also fades the colours. It is
    // skipped inside an already disabled block, and the same condition guards EndDisabled at the
    // end.
    if (disabled_item && !disabled_global) ImGui::BeginDisabled();
    // Draws the background behind all columns. The matching pop comes before the label is drawn,
    // so the text stays in its own cell.
    if (span_all_columns && window->DC.CurrentColumns) ImGui::PushColumnsBackground();
    else if (span_all_columns && g.CurrentTable) ImGui::TablePushBackgroundChannel();

    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, selectable_button_flags(flags));
    // Moves the navigation focus to the row the mouse used, so arrow keys carry on from there, and
    // hides the focus outline since the mouse is in use.
    if (pressed || (hovered && (flags & ImGuiSelectableFlags_SetNavIdOnHover))) {
        if (!g.NavDisableMouseHover && g.NavWindow == window && g.NavLayer == window->DC.NavLayerCurrent) {
            ImGui::SetNavID(id, window->DC.NavLayerCurrent, window->DC.NavFocusScopeIdCurrent,
                            ImGui::WindowRectAbsToRel(window, bb));
            g.NavDisableHighlight = true;
        }
    }
    if (pressed) ImGui::MarkItemEdited(id);
    if (flags & ImGuiSelectableFlags_AllowItemOverlap) ImGui::SetItemAllowOverlap();

    // Keeps the highlight on a held row after the pointer has slid off it. This has to happen
    // before the background is painted.
    if (held && (flags & ImGuiSelectableFlags_DrawHoveredWhenHeld)) hovered = true;
    paint_selectable_background(window->DrawList, bb, selected, hovered, held);
    ImGui::RenderNavHighlight(bb, id, ImGuiNavHighlightFlags_TypeThin | ImGuiNavHighlightFlags_NoRounding);

    if (span_all_columns && window->DC.CurrentColumns) ImGui::PopColumnsBackground();
    else if (span_all_columns && g.CurrentTable) ImGui::TablePopBackgroundChannel();

    ImGui::RenderTextClipped(text_min, ImVec2(text_max.x + 6.0f, text_max.y), label, nullptr, &label_size,
                             style.SelectableTextAlign, &bb);

    // Choosing a row closes the popup around it, which is how a combo shuts after a pick. Either
    // the argument flag or the item flag can prevent that.
    if (pressed && (window->Flags & ImGuiWindowFlags_Popup) &&
        !(flags & ImGuiSelectableFlags_DontClosePopups) &&
        !(g.LastItemData.InFlags & ImGuiItemFlags_SelectableDontClosePopup))
        ImGui::CloseCurrentPopup();
    if (disabled_item && !disabled_global) ImGui::EndDisabled();

    // Selected state as a check, so tests can read which row is chosen.
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Checkable |
                                    (selected ? ImGuiItemStatusFlags_Checked : 0));
    return pressed;
}

// Complete combo over an array of strings. Returns true only when a different row is picked;
// picking the current one closes the popup and returns false.
bool qm_gui_combo(const char* label, int* current, const char* const items[], int count, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID combo_id = window->GetID(label);
    int cur = *current;
    // An index out of range becomes 0 and is written back to *current, though the function does
    // not report that as a change. With count 0 the preview stays empty.
    if (cur < 0 || cur >= count) cur = 0;
    const char* preview = "";
    if (count > 0) preview = items[cur] != nullptr ? items[cur] : k_unknown_item;

    bool changed = false;
    if (qm_gui_begin_combo(label, preview, width)) {
        for (int i = 0; i < count; ++i) {
            // The index becomes part of each row's ID, so equal captions, or several null entries,
            // do not collide.
            ImGui::PushID(i);
            const bool is_current = i == cur;
            if (qm_gui_selectable(items[i] != nullptr ? items[i] : k_unknown_item, is_current,
                                  ImVec2(0, 0))) {
                if (i != cur) changed = true;
                cur = i;
            }
            // Starts the popup with keyboard focus on the current row, not on the first one.
            if (is_current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    *current = cur;
    // The rows have their own IDs, so the edit is marked again under the combo's ID.
    if (changed) ImGui::MarkItemEdited(combo_id);
    return changed;
}
