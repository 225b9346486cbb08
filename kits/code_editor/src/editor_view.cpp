// Drawing of the editor and its keyboard and mouse input.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qm_code_editor/code_editor.h"

namespace qm_code_editor {

namespace {

// Draws the editor inside a Dear ImGui child window and turns key and mouse input into calls on
// the text model. Each frame, render measures the font, handles the keyboard and then the mouse,
// asks for scrolling if the cursor moved, and draws just the lines in view. Handling input before
// drawing lets an edit show in the same frame. Columns are byte offsets into UTF-8 text
// throughout, and they become pixels by measuring the text in front of them.
bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

float text_width(ImFont* font, float size, const char* begin, const char* end) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
}

}  // namespace

// Applies the frame's key presses and then its typed characters. Each key is tested on its own, so
// several may act in one frame, in the order written here.
void editor::handle_keyboard(int page_lines) {
    ImGuiIO& io = ImGui::GetIO();
    const bool shift = io.KeyShift;
    const bool ctrl = io.KeyCtrl;
    const bool alt = io.KeyAlt;
    // AltGr is reported as Ctrl+Alt on Windows, so shortcuts need Ctrl without Alt; otherwise
    // typing an AltGr character could also trigger one.
    if (ctrl && !alt) {
        if (pressed(ImGuiKey_A)) select_all();
        if (pressed(ImGuiKey_C)) copy();
        if (pressed(ImGuiKey_X)) cut();
        if (pressed(ImGuiKey_V)) paste();
        if (pressed(ImGuiKey_Z)) shift ? redo() : undo();
        if (pressed(ImGuiKey_Y)) redo();
    }
    if (pressed(ImGuiKey_LeftArrow)) move_left(shift);
    if (pressed(ImGuiKey_RightArrow)) move_right(shift);
    if (pressed(ImGuiKey_UpArrow)) move_up(1, shift);
    if (pressed(ImGuiKey_DownArrow)) move_down(1, shift);
    if (pressed(ImGuiKey_PageUp)) move_up(page_lines, shift);
    if (pressed(ImGuiKey_PageDown)) move_down(page_lines, shift);
    if (pressed(ImGuiKey_Home)) ctrl ? set_cursor(coords{0, 0}, shift) : move_home(shift);
    if (pressed(ImGuiKey_End))
        ctrl ? set_cursor(coords{line_count() - 1, static_cast<int>(lines_.back().size())}, shift)
             : move_end(shift);
    if (pressed(ImGuiKey_Backspace)) backspace();
    if (pressed(ImGuiKey_Delete)) delete_forward();
    if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)) new_line();
    if (pressed(ImGuiKey_Tab) && !ctrl) tab();

    // The counterpart of the shortcut test: Ctrl alone blocks text, while Ctrl+Alt lets AltGr
    // characters through.
    if (!ctrl || alt) {
        std::string typed;
        for (ImWchar c : io.InputQueueCharacters) {
            if (c < 0x20 || c == 0x7F) continue;  // Enter and Tab arrive as keys
            char buf[8];
            // Encodes a single character; n is its length in bytes, at most four in UTF-8, so the
            // buffer has room for the terminator too.
            const int n = ImTextStrToUtf8(buf, sizeof buf, &c, &c + 1);
            typed.append(buf, n);
        }
        // One insert for the whole queue makes the frame's characters a single undo step and
        // replaces the selection once.
        if (!typed.empty()) insert(typed);
    }
    // Emptied even when Ctrl blocked the text, so the characters are not typed later or by another
    // widget.
    io.InputQueueCharacters.resize(0);
}

// Turns a screen position into a text position. The origin already includes scrolling, so it is
// simply subtracted. Points above or below the text go to the first or last line, and points past
// a line's end go to its end.
coords editor::coords_at(const ImVec2& origin, float line_height, ImVec2 mouse) const {
    const int line =
        std::clamp(static_cast<int>(std::floor((mouse.y - origin.y) / line_height)), 0, line_count() - 1);
    const std::string& l = lines_[line];
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float x = origin.x;
    int col = 0;
    while (col < static_cast<int>(l.size())) {
        const int next = next_char(line, col);
        const float w = text_width(font, size, l.data() + col, l.data() + next);
        // The middle of a character decides the side. With a character 8 pixels wide, a click 3
        // pixels in lands before it and one 5 pixels in lands after it.
        if (mouse.x < x + w * 0.5f) break;
        x += w;
        col = next;
    }
    return coords{line, col};
}

void editor::handle_mouse(const ImVec2& origin, float line_height, bool hovered, bool clicked, bool held) {
    const ImGuiIO& io = ImGui::GetIO();
    if (clicked) {
        const coords at = coords_at(origin, line_height, io.MousePos);
        if (ImGui::IsMouseDoubleClicked(0)) {
            select_word_at(at);
            // Keeps the drag branch from moving the cursor while the button is still down, which
            // would spoil the word just selected.
            selecting_ = false;
        } else {
            set_cursor(at, io.KeyShift);
            selecting_ = true;
        }
    } else if (held && selecting_ && ImGui::IsMouseDragging(0, 0.0f)) {
        // Moves the cursor alone; the anchor stays where the press put it, and the selection is
        // what lies between them.
        cursor_ = clamp(coords_at(origin, line_height, io.MousePos));
        scroll_to_cursor_ = true;
    }
    if (!held) selecting_ = false;
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
}

struct editor::view_metrics {
    ImFont* font = nullptr;
    float font_size = 0.0f;
    float line_height = 0.0f;
    float char_w = 0.0f;  // width of "M"
    float gutter = 0.0f;  // line numbers, at least three digits, and two characters of room
    // Pixel width of the first `columns` bytes of the line; `columns` must not exceed its length
    // and should fall between characters.
    float width(const std::string& l, int columns) const {
        return text_width(font, font_size, l.data(), l.data() + columns);
    }
};

// Brings the cursor's line and column into the visible area.
void editor::scroll_to_cursor(const view_metrics& m, float scroll_x, float scroll_y, float view_w,
                              float view_h) {
    const float cy = m.line_height * static_cast<float>(cursor_.line);
    if (cy < scroll_y) ImGui::SetScrollY(cy);
    else if (cy + m.line_height > scroll_y + view_h) ImGui::SetScrollY(cy + m.line_height - view_h);
    const float cx = m.gutter + m.width(lines_[cursor_.line], cursor_.column);
    // Comparing without the gutter makes column 0 scroll fully back, so the line numbers reappear.
    // Both directions leave four characters of room beside the cursor.
    if (cx - m.gutter < scroll_x) ImGui::SetScrollX(std::max(cx - m.gutter - m.char_w * 4, 0.0f));
    else if (cx + m.char_w > scroll_x + view_w) ImGui::SetScrollX(cx + m.char_w * 4 - view_w);
}

// One line: the current-line band or the selection, the line number, the coloured runs of
// text, and the blinking cursor.
void editor::draw_line(ImDrawList* dl, const view_metrics& m, int i, const ImVec2& origin, float clip_min_x,
                       float clip_max_x, bool focused) {
    const auto colour = [&](colour_index c) { return palette_[static_cast<size_t>(c)]; };
    const std::string& l = lines_[i];
    const float y = origin.y + m.line_height * static_cast<float>(i);
    if (i == cursor_.line && !has_selection())
        dl->AddRectFilled(ImVec2(clip_min_x, y), ImVec2(clip_max_x, y + m.line_height),
                          colour(colour_index::current_line));
    const coords sel_a = selection_start(), sel_b = selection_end();
    if (has_selection() && i >= sel_a.line && i <= sel_b.line) {
        // Only the first and last selected lines are cut at a column; those between run from 0 to
        // their full length. An empty line in between still shows a half-character strip from the
        // line break.
        const int a = i == sel_a.line ? sel_a.column : 0;
        const int b = i == sel_b.line ? sel_b.column : static_cast<int>(l.size());
        const float x0 = origin.x + m.width(l, a);
        float x1 = origin.x + m.width(l, b);
        if (i != sel_b.line) x1 += m.char_w * 0.5f;  // the line break is part of it
        dl->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + m.line_height), colour(colour_index::selection));
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", i + 1);
    const float num_w = text_width(m.font, m.font_size, digits, nullptr);
    // Right-aligned: the number ends one character width left of the text, whatever its digit
    // count.
    dl->AddText(m.font, m.font_size, ImVec2(origin.x - m.char_w - num_w, y),
                colour(colour_index::line_number), digits);
    const std::vector<colour_index>& cols = colours(i);
    float x = origin.x;
    size_t run = 0;
    // Joins neighbouring bytes of equal colour into one draw call. The position advances by the
    // measured width even for runs that are not drawn.
    while (run < l.size()) {
        size_t end = run + 1;
        while (end < l.size() && cols[end] == cols[run]) ++end;
        const char* b = l.data() + run;
        const char* e = l.data() + end;
        if (x < clip_max_x) dl->AddText(m.font, m.font_size, ImVec2(x, y), colour(cols[run]), b, e);
        x += text_width(m.font, m.font_size, b, e);
        run = end;
    }
    // Shown for the first 0.7 of each second, and only while the window has focus.
    if (i == cursor_.line && focused && std::fmod(ImGui::GetTime(), 1.0) < 0.7) {
        const float cx = origin.x + m.width(l, cursor_.column);
        dl->AddRectFilled(ImVec2(cx, y), ImVec2(cx + 1.5f, y + m.line_height), colour(colour_index::cursor));
    }
}

void editor::render(const char* id, ImVec2 size, bool border) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(
                                                palette_[static_cast<size_t>(colour_index::background)]));
    ImGui::BeginChild(
        id, size, border,
        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    view_metrics m;
    m.font = ImGui::GetFont();
    m.font_size = ImGui::GetFontSize();
    // Whole pixels keep each line at a whole-pixel distance from the first.
    m.line_height = std::floor(ImGui::GetTextLineHeightWithSpacing());
    m.char_w = text_width(m.font, m.font_size, "M", nullptr);
    char digits[16];
    const int digit_count = std::snprintf(digits, sizeof digits, "%d", line_count());
    // 50 lines give 3 + 2 = 5 character widths and 1200 lines give 4 + 2 = 6.
    m.gutter = m.char_w * static_cast<float>(std::max(digit_count, 3) + 2);

    // Rescans only after a change. Edits set the flag through invalidate_from, so the cached index
    // is not used once lines have been removed.
    if (longest_dirty_) {
        longest_line_ = 0;
        for (int i = 1; i < line_count(); ++i)
            if (lines_[i].size() > lines_[longest_line_].size()) longest_line_ = i;
        longest_dirty_ = false;
    }
    const std::string& longest = lines_[longest_line_];
    const float content_w = m.gutter + m.width(longest, static_cast<int>(longest.size())) + m.char_w * 4;
    const float content_h = m.line_height * static_cast<float>(line_count());

    const ImVec2 top_left = window->ContentRegionRect.Min;  // scrolled content origin
    const ImVec2 origin(top_left.x + m.gutter, top_left.y);
    const ImRect visible = window->InnerClipRect;
    const float visible_h = std::max(visible.GetHeight(), m.line_height);
    // A page is one line less than fits, so a line of context remains: 400 / 18 gives 22, and the
    // page is 21. It is at least 1, so the keys still move in a tiny view.
    const int page_lines = std::max(1, static_cast<int>(visible_h / m.line_height) - 1);

    // One item over the visible area takes the mouse, so a drag selects instead of moving the
    // window.
    const ImGuiID item = window->GetID("##qm_code_text");
    bool hovered = false, held = false, clicked = false;
    if (ImGui::ItemAdd(visible, item)) {
        // PressedOnClick reports the click when the button goes down, so the cursor is placed
        // before a drag begins.
        clicked = ImGui::ButtonBehavior(visible, item, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(item, id, g.LastItemData.StatusFlags);
        (void)g;
    }
    const bool focused = ImGui::IsWindowFocused();
    if (focused) handle_keyboard(page_lines);
    handle_mouse(origin, m.line_height, hovered, clicked, held);

    // The request stays pending while the window lacks focus and is carried out once focus
    // returns.
    if (scroll_to_cursor_ && focused) {
        scroll_to_cursor_ = false;
        scroll_to_cursor(m, window->Scroll.x, window->Scroll.y, visible.GetWidth(), visible_h);
    }

    // Clamped because an edit in this frame may have removed lines while Scroll still holds the
    // old position.
    const int first = std::clamp(static_cast<int>(window->Scroll.y / m.line_height), 0, line_count() - 1);
    // The extra line covers partly visible ones at both edges. With 100 pixels and lines of 18, 5
    // + 1 gives lines first to first + 6.
    const int last = std::min(line_count() - 1, first + static_cast<int>(visible_h / m.line_height) + 1);
    for (int i = first; i <= last; ++i)
        draw_line(window->DrawList, m, i, origin, visible.Min.x, visible.Max.x, focused);
    ImGui::SetCursorPos(ImVec2(0, 0));
    // The lines went straight to the draw list, which takes no layout space. This empty item gives
    // the child its content size and thereby its scroll range.
    ImGui::Dummy(ImVec2(content_w, content_h));
    // EndChild is required whatever BeginChild returned, and the colour pushed at the top is
    // popped after it.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace qm_code_editor
