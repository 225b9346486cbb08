#pragma once
// Code editor kit: a multi-line text model with syntax colouring, cursor, selection, undo and
// redo, drawn as a child window with line numbers. Columns are byte offsets into a line's
// UTF-8 text; cursor moves step over whole characters.
#include <imgui.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qm_code_editor {

enum class colour_index : std::uint8_t {
    text,
    keyword,
    type,
    number,
    string,
    char_literal,
    punctuation,
    preprocessor,
    identifier,
    comment,
    block_comment,
    background,
    cursor,
    selection,
    line_number,
    current_line,
    count
};

using palette = std::array<ImU32, static_cast<size_t>(colour_index::count)>;
const palette& default_palette();

struct language {
    std::string name;
    std::unordered_set<std::string> keywords;
    std::unordered_set<std::string> types;
    // Keywords, types, preprocessor lines, // and /* */ comments, strings and character
    // literals with escapes, numbers.
    static const language& cpp();
};

// State carried from one line to the next while colouring.
enum class line_state : std::uint8_t { normal, in_block_comment };

// Colours one line (one entry per byte) and returns the state the next line starts in.
line_state colour_line(const language& lang, std::string_view line, line_state start,
                       std::vector<colour_index>& out);

struct coords {
    int line = 0;
    int column = 0;  // byte offset
    auto operator<=>(const coords&) const = default;
};

class editor {
public:
    editor();

    void set_language(const language& lang);
    void set_palette(const palette& p) { palette_ = p; }
    void set_text(std::string_view text);  // clears undo history, cursor to the start
    std::string text() const;
    int line_count() const { return static_cast<int>(lines_.size()); }
    const std::string& line(int index) const { return lines_[index]; }
    // Colour of every byte of a line, computed on demand from the first changed line on.
    const std::vector<colour_index>& colours(int line);

    coords cursor() const { return cursor_; }
    void set_cursor(coords c, bool extend_selection = false);
    bool has_selection() const { return cursor_ != anchor_; }
    coords selection_start() const { return cursor_ < anchor_ ? cursor_ : anchor_; }
    coords selection_end() const { return cursor_ < anchor_ ? anchor_ : cursor_; }
    std::string selected_text() const;
    void select_all();
    void select_word_at(coords c);

    // Edits (each one undo step); typing replaces the selection.
    void insert(std::string_view utf8);
    void new_line();  // keeps the current line's indentation
    void tab();       // four spaces
    void backspace();
    void delete_forward();
    void copy() const;  // clipboard through Dear ImGui
    void cut();
    void paste();
    bool can_undo() const { return undo_pos_ > 0; }
    bool can_redo() const { return undo_pos_ < undo_.size(); }
    void undo();
    void redo();

    void move_left(bool select);
    void move_right(bool select);
    void move_up(int lines, bool select);
    void move_down(int lines, bool select);
    void move_home(bool select);  // first non-blank, then column 0
    void move_end(bool select);

    // Draws the editor as a child window and handles its input while it has focus.
    void render(const char* id, ImVec2 size = ImVec2(0, 0), bool border = false);

private:
    struct edit_record {
        coords start;
        std::string removed;
        std::string added;
        coords cursor_before, anchor_before;
        coords cursor_after;
    };

    static constexpr size_t k_undo_limit = 10000;

    coords replace(coords a, coords b, std::string_view text);  // returns the end of the insert
    static coords end_after(coords start, std::string_view text);
    void edit(coords a, coords b, std::string_view text);  // one undo step
    std::string text_range(coords a, coords b) const;
    coords clamp(coords c) const;
    int prev_char(int line, int column) const;
    int next_char(int line, int column) const;
    int char_column(int line, int column) const;         // characters before the byte offset
    int column_of_char(int line, int characters) const;  // byte offset of the n-th character
    void invalidate_from(int line);
    void handle_keyboard(int page_lines);
    void handle_mouse(const ImVec2& text_origin, float line_height, bool hovered, bool clicked, bool held);
    struct view_metrics;  // one frame's font measures and gutter (editor_view.cpp)
    void scroll_to_cursor(const view_metrics& m, float scroll_x, float scroll_y, float view_w, float view_h);
    void draw_line(ImDrawList* dl, const view_metrics& m, int line, const ImVec2& origin, float clip_min_x,
                   float clip_max_x, bool focused);
    coords coords_at(const ImVec2& text_origin, float line_height, ImVec2 mouse) const;

    std::vector<std::string> lines_{1};
    std::vector<std::vector<colour_index>> colours_{1};
    std::vector<line_state> start_states_{line_state::normal};
    int coloured_upto_ = 0;  // lines below this index have valid colours
    const language* lang_;
    palette palette_;
    coords cursor_, anchor_;
    int preferred_char_ = -1;  // character column kept across up/down moves
    std::vector<edit_record> undo_;
    size_t undo_pos_ = 0;
    int longest_line_ = 0;
    bool longest_dirty_ = true;
    bool scroll_to_cursor_ = false;
    bool selecting_ = false;
};

}  // namespace qm_code_editor
