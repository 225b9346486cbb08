// The editor's text model: lines, cursor and selection, edits with undo and redo, colouring on
// demand.
#include <imgui.h>

#include <algorithm>

#include "qm_code_editor/code_editor.h"

namespace qm_code_editor {

namespace {

// Holds the text as a vector of lines without their breaks and carries out every change to it.
// User edits pass through edit, which records what is needed to reverse them and calls replace;
// undo and redo call replace directly with the recorded text. The vectors lines_, colours_ and
// start_states_ must keep equal lengths, with at least one line. A change only lowers
// coloured_upto_, and colours later catches up to the line being drawn. Positions are byte
// columns, and the movement code keeps them off the middle of a UTF-8 character.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Bytes from 0x80 up count as letters, so a double click takes a word with accented letters whole.
bool word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

}  // namespace

editor::editor() : lang_(&language::cpp()), palette_(default_palette()) {}

// Keeps only the address, so `lang` must outlive the editor or be replaced before it goes.
void editor::set_language(const language& lang) {
    lang_ = &lang;
    invalidate_from(0);
}

// Splits at each line feed and drops one carriage return before it. "a\nb\n" becomes "a", "b" and
// an empty line, and empty text becomes one empty line, so lines_.back() is valid afterwards.
void editor::set_text(std::string_view text) {
    lines_.clear();
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        std::string_view l =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines_.emplace_back(l);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    colours_.assign(lines_.size(), {});
    start_states_.assign(lines_.size(), line_state::normal);
    invalidate_from(0);
    cursor_ = anchor_ = coords{};
    preferred_char_ = -1;
    // Old records hold positions in the replaced text and could not be applied to the new one.
    undo_.clear();
    undo_pos_ = 0;
}

// Joins the lines with plain line feeds, so text loaded with CRLF breaks comes back with LF.
std::string editor::text() const {
    return text_range(coords{0, 0}, coords{line_count() - 1, static_cast<int>(lines_.back().size())});
}

// Colours as far as the requested line and no further. `line` must be a valid index, and the
// reference holds only until the text is next changed.
const std::vector<colour_index>& editor::colours(int line) {
    while (coloured_upto_ <= line) {
        const int i = coloured_upto_;
        const line_state next = colour_line(*lang_, lines_[i], start_states_[i], colours_[i]);
        if (i + 1 < line_count()) start_states_[i + 1] = next;
        ++coloured_upto_;
    }
    return colours_[line];
}

void editor::invalidate_from(int line) {
    // Only ever lowers the mark: raising it would declare lines coloured that are still stale.
    coloured_upto_ = std::min(coloured_upto_, std::max(line, 0));
    longest_dirty_ = true;
}

// Brings any position into the text. The line's end is a valid column; inside a character it steps
// back to the first byte, so column 1 of a two-byte letter at the start becomes 0.
coords editor::clamp(coords c) const {
    c.line = std::clamp(c.line, 0, line_count() - 1);
    const std::string& l = lines_[c.line];
    c.column = std::clamp(c.column, 0, static_cast<int>(l.size()));
    while (c.column > 0 && c.column < static_cast<int>(l.size()) &&
           continuation(static_cast<unsigned char>(l[c.column])))
        --c.column;
    return c;
}

void editor::set_cursor(coords c, bool extend_selection) {
    cursor_ = clamp(c);
    if (!extend_selection) anchor_ = cursor_;
    // Forgets the column kept for vertical movement. move_up and move_down put it back after
    // calling this.
    preferred_char_ = -1;
    scroll_to_cursor_ = true;
}

std::string editor::text_range(coords a, coords b) const {
    if (b < a) std::swap(a, b);
    if (a.line == b.line) return lines_[a.line].substr(a.column, b.column - a.column);
    std::string out = lines_[a.line].substr(a.column);
    for (int i = a.line + 1; i < b.line; ++i) {
        out += '\n';
        out += lines_[i];
    }
    out += '\n';
    out += lines_[b.line].substr(0, b.column);
    return out;
}

std::string editor::selected_text() const { return text_range(selection_start(), selection_end()); }

// Does not request scrolling, so the view stays where it is although the cursor goes to the end.
void editor::select_all() {
    anchor_ = coords{0, 0};
    cursor_ = coords{line_count() - 1, static_cast<int>(lines_.back().size())};
}

void editor::select_word_at(coords c) {
    c = clamp(c);
    const std::string& l = lines_[c.line];
    // Grows in both directions, so a click just behind a word still selects it. With no word byte
    // on either side, a and b stay equal and nothing is selected.
    int a = c.column, b = c.column;
    while (a > 0 && word_char(static_cast<unsigned char>(l[a - 1]))) --a;
    while (b < static_cast<int>(l.size()) && word_char(static_cast<unsigned char>(l[b]))) ++b;
    anchor_ = coords{c.line, a};
    cursor_ = coords{c.line, b};
}

// Swaps [a, b) for `text` and returns the position after the inserted text. It writes no undo
// record and leaves the cursor alone; callers do both. Both positions must lie within the text.
coords editor::replace(coords a, coords b, std::string_view text) {
    if (b < a) std::swap(a, b);
    // Remove [a, b).
    if (a.line == b.line) {
        lines_[a.line].erase(a.column, b.column - a.column);
    } else {
        lines_[a.line] = lines_[a.line].substr(0, a.column) + lines_[b.line].substr(b.column);
        lines_.erase(lines_.begin() + a.line + 1, lines_.begin() + b.line + 1);
        colours_.erase(colours_.begin() + a.line + 1, colours_.begin() + b.line + 1);
        start_states_.erase(start_states_.begin() + a.line + 1, start_states_.begin() + b.line + 1);
    }
    // Insert at a.
    coords end = a;
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
        lines_[a.line].insert(a.column, text);
        end.column += static_cast<int>(text.size());
    } else {
        // The rest of the line is set aside and put behind the last inserted line. Inserting
        // "x\ny" at column 1 of "ab" gives "ax" and "yb".
        const std::string tail = lines_[a.line].substr(a.column);
        lines_[a.line].erase(a.column);
        lines_[a.line].append(text.substr(0, nl));
        std::vector<std::string> added;
        size_t start = nl + 1;
        for (;;) {
            const size_t next = text.find('\n', start);
            added.emplace_back(
                text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
            if (next == std::string_view::npos) break;
            start = next + 1;
        }
        // Taken before the tail is attached, so the column lies after the inserted text and not
        // after the old remainder.
        end = coords{a.line + static_cast<int>(added.size()), static_cast<int>(added.back().size())};
        added.back() += tail;
        lines_.insert(lines_.begin() + a.line + 1, added.begin(), added.end());
        colours_.insert(colours_.begin() + a.line + 1, added.size(), {});
        // The states are placeholders that colours overwrites. Line a.line keeps its own start
        // state, which depends only on the lines above it.
        start_states_.insert(start_states_.begin() + a.line + 1, added.size(), line_state::normal);
    }
    invalidate_from(a.line);
    return end;
}

coords editor::end_after(coords start, std::string_view text) {
    const size_t nl = text.rfind('\n');
    if (nl == std::string_view::npos) return coords{start.line, start.column + static_cast<int>(text.size())};
    return coords{start.line + static_cast<int>(std::count(text.begin(), text.end(), '\n')),
                  static_cast<int>(text.size() - nl - 1)};
}

void editor::edit(coords a, coords b, std::string_view text) {
    if (b < a) std::swap(a, b);
    // An edit that changes nothing leaves no record and so does not discard the redo steps.
    if (a == b && text.empty()) return;
    edit_record rec;
    rec.start = a;
    // Has to be read before replace, which destroys this text.
    rec.removed = text_range(a, b);
    rec.added = std::string(text);
    rec.cursor_before = cursor_;
    rec.anchor_before = anchor_;
    rec.cursor_after = replace(a, b, text);
    cursor_ = anchor_ = rec.cursor_after;
    // A new edit after some undos drops the undone records, since their positions assume text that
    // is no longer there.
    undo_.resize(undo_pos_);
    // At the limit the oldest record makes room for the new one.
    if (undo_.size() >= k_undo_limit) undo_.erase(undo_.begin());
    undo_.push_back(std::move(rec));
    undo_pos_ = undo_.size();
    preferred_char_ = -1;
    scroll_to_cursor_ = true;
}

// Puts the removed text back over the span from start to cursor_after, which is where the added
// text lies. This holds because records are undone strictly in reverse order. The selection from
// before the edit returns too.
void editor::undo() {
    if (!can_undo()) return;
    const edit_record& rec = undo_[--undo_pos_];
    replace(rec.start, rec.cursor_after, rec.removed);
    cursor_ = rec.cursor_before;
    anchor_ = rec.anchor_before;
    preferred_char_ = -1;
    scroll_to_cursor_ = true;
}

void editor::redo() {
    if (!can_redo()) return;
    const edit_record& rec = undo_[undo_pos_++];
    // The record does not store where the removed text ended, so that is computed from the text
    // itself.
    replace(rec.start, end_after(rec.start, rec.removed), rec.added);
    cursor_ = anchor_ = rec.cursor_after;
    preferred_char_ = -1;
    scroll_to_cursor_ = true;
}

// Typing over a selection replaces it; without one both ends are equal and this is a pure
// insertion.
void editor::insert(std::string_view utf8) { edit(selection_start(), selection_end(), utf8); }

void editor::new_line() {
    const std::string& l = lines_[selection_start().line];
    // On a blank line the search gives npos, and min turns that into the line's length.
    const size_t indent = std::min(l.find_first_not_of(" \t"), l.size());
    // Copies no more indent than lies before the cursor: at column 2 of a line indented by 8, the
    // new line gets 2 spaces.
    insert("\n" + l.substr(0, std::min(indent, static_cast<size_t>(selection_start().column))));
}

void editor::tab() { insert("    "); }

void editor::backspace() {
    if (has_selection()) {
        insert({});
        return;
    }
    if (cursor_.column > 0) {
        edit(coords{cursor_.line, prev_char(cursor_.line, cursor_.column)}, cursor_, {});
    } else if (cursor_.line > 0) {
        // At column 0 the range from the end of the previous line to the cursor covers just the
        // line break, so the two lines join.
        edit(coords{cursor_.line - 1, static_cast<int>(lines_[cursor_.line - 1].size())}, cursor_, {});
    }
}

void editor::delete_forward() {
    if (has_selection()) {
        insert({});
        return;
    }
    if (cursor_.column < static_cast<int>(lines_[cursor_.line].size())) {
        edit(cursor_, coords{cursor_.line, next_char(cursor_.line, cursor_.column)}, {});
    } else if (cursor_.line + 1 < line_count()) {
        edit(cursor_, coords{cursor_.line + 1, 0}, {});
    }
}

void editor::copy() const {
    if (has_selection()) ImGui::SetClipboardText(selected_text().c_str());
}

void editor::cut() {
    if (!has_selection()) return;
    // Must come before the deletion, because copy reads the selection.
    copy();
    insert({});
}

void editor::paste() {
    const char* clip = ImGui::GetClipboardText();
    // Returning here keeps the selection; inserting empty text would delete it.
    if (clip == nullptr || *clip == '\0') return;
    std::string text(clip);
    // Lines are split at line feeds only, so carriage returns from CRLF text would otherwise stay
    // in them.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    insert(text);
}

// Start of the character before `column`. In "aé" column 3 gives 1, as byte 2 is a continuation
// byte. Column 0 gives 0.
int editor::prev_char(int line, int column) const {
    const std::string& l = lines_[line];
    int c = column - 1;
    while (c > 0 && continuation(static_cast<unsigned char>(l[c]))) --c;
    return std::max(c, 0);
}

int editor::next_char(int line, int column) const {
    const std::string& l = lines_[line];
    int c = column + 1;
    while (c < static_cast<int>(l.size()) && continuation(static_cast<unsigned char>(l[c]))) ++c;
    return std::min(c, static_cast<int>(l.size()));
}

// Counts characters by their first bytes, so vertical movement compares characters and not bytes.
int editor::char_column(int line, int column) const {
    const std::string& l = lines_[line];
    int n = 0;
    for (int i = 0; i < column && i < static_cast<int>(l.size()); ++i)
        if (!continuation(static_cast<unsigned char>(l[i]))) ++n;
    return n;
}

// The reverse of char_column; a line with too few characters gives its end.
int editor::column_of_char(int line, int characters) const {
    const std::string& l = lines_[line];
    int n = 0;
    for (int i = 0; i < static_cast<int>(l.size()); ++i) {
        if (continuation(static_cast<unsigned char>(l[i]))) continue;
        if (n == characters) return i;
        ++n;
    }
    return static_cast<int>(l.size());
}

void editor::move_left(bool select) {
    // Without Shift, the arrow only collapses the selection to its near end and moves no further.
    if (has_selection() && !select) {
        set_cursor(selection_start());
        return;
    }
    coords c = cursor_;
    if (c.column > 0) {
        c.column = prev_char(c.line, c.column);
    } else if (c.line > 0) {
        c = coords{c.line - 1, static_cast<int>(lines_[c.line - 1].size())};
    }
    set_cursor(c, select);
}

void editor::move_right(bool select) {
    if (has_selection() && !select) {
        set_cursor(selection_end());
        return;
    }
    coords c = cursor_;
    if (c.column < static_cast<int>(lines_[c.line].size())) {
        c.column = next_char(c.line, c.column);
    } else if (c.line + 1 < line_count()) {
        c = coords{c.line + 1, 0};
    }
    set_cursor(c, select);
}

void editor::move_up(int lines, bool select) {
    // The wished-for character column survives short lines: from column 10 through a line of 3
    // characters, the cursor returns to 10 on the next long line.
    const int keep = preferred_char_ >= 0 ? preferred_char_ : char_column(cursor_.line, cursor_.column);
    const int line = std::max(cursor_.line - lines, 0);
    // Already on the first line, the cursor goes to column 0 instead.
    set_cursor(coords{line, line == cursor_.line && lines > 0 && line == 0 ? 0 : column_of_char(line, keep)},
               select);
    // Restored because set_cursor has just cleared it.
    preferred_char_ = keep;
}

void editor::move_down(int lines, bool select) {
    const int keep = preferred_char_ >= 0 ? preferred_char_ : char_column(cursor_.line, cursor_.column);
    const int last = line_count() - 1;
    const int line = std::min(cursor_.line + lines, last);
    // On the last line there is nowhere lower to go, so the cursor moves to the end of the line.
    const bool stuck = line == cursor_.line && line == last;
    set_cursor(coords{line, stuck ? static_cast<int>(lines_[line].size()) : column_of_char(line, keep)},
               select);
    preferred_char_ = keep;
}

void editor::move_home(bool select) {
    const std::string& l = lines_[cursor_.line];
    const int indent = static_cast<int>(std::min(l.find_first_not_of(" \t"), l.size()));
    // Toggles between the first non-blank column and column 0: with an indent of 4, column 9 goes
    // to 4, and pressing again goes to 0.
    set_cursor(coords{cursor_.line, cursor_.column == indent ? 0 : indent}, select);
}

void editor::move_end(bool select) {
    set_cursor(coords{cursor_.line, static_cast<int>(lines_[cursor_.line].size())}, select);
}

}  // namespace qm_code_editor
