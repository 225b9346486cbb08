// Code editor: colouring of each token kind, edits with undo and redo, cursor moves over
// UTF-8 text, and typing into the drawn editor.
#include <gtest/gtest.h>

#include "../kit_frame.h"
#include "qm_code_editor/code_editor.h"

namespace {

namespace ce = qm_code_editor;
using ce::colour_index;

// Colour of `part` within `line` (all its bytes must share one colour).
colour_index colour_of(std::string_view line, std::string_view part,
                       ce::line_state start = ce::line_state::normal) {
    std::vector<colour_index> c;
    // Fills c with one colour per byte of the line, so a character of several bytes takes several
    // entries.
    ce::colour_line(ce::language::cpp(), line, start, c);
    // Finds the first occurrence, so a part that appears twice in its line would be checked at the
    // earlier place.
    const size_t at = line.find(part);
    EXPECT_NE(at, std::string_view::npos) << part;
    for (size_t i = at; i < at + part.size(); ++i) EXPECT_EQ(c[i], c[at]) << line << " byte " << i;
    return c[at];
}

TEST(code_editor_colours, each_token_kind) {
    // The parts are chosen at the edges of tokens: the u8 prefix and both bytes of é belong to the
    // string, the quote in a raw string doesn't end it, the separators in 1'000'000 don't open a
    // character literal, and a directive keeps its colour up to the comment that follows it.
    struct row {
        const char* line;
        const char* part;
        colour_index want;
    } rows[] = {
        {"int x = 0;", "int", colour_index::type},
        {"std::uint64_t n;", "uint64_t", colour_index::type},
        {"return value;", "return", colour_index::keyword},
        {"return value;", "value", colour_index::identifier},
        {"#include <cstdint>", "#include <cstdint>", colour_index::preprocessor},
        {"  #define N 4 // four", "#define N 4 ", colour_index::preprocessor},
        {"  #define N 4 // four", "// four", colour_index::comment},
        {"x = 0x1Fu;", "0x1Fu", colour_index::number},
        {"y = 1.5e-3f;", "1.5e-3f", colour_index::number},
        {"z = 1'000'000;", "1'000'000", colour_index::number},
        {"s = \"a\\\"b\";", "\"a\\\"b\"", colour_index::string},
        {"s = u8\"é\";", "u8\"é\"", colour_index::string},
        {"r = R\"(a\"b)\";", "R\"(a\"b)\"", colour_index::string},
        {"c = '\\'';", "'\\''", colour_index::char_literal},
        {"a; // note \"x\"", "// note \"x\"", colour_index::comment},
        {"/* a */ b", "/* a */", colour_index::block_comment},
        {"/* a */ b", "b", colour_index::identifier},
        {"a += b;", "+=", colour_index::punctuation},
        {"float value = 1.0f;", "1.0f", colour_index::number},
    };
    for (const auto& r : rows) EXPECT_EQ(colour_of(r.line, r.part), r.want) << r.line << " / " << r.part;
}

TEST(code_editor_colours, block_comment_spans_lines_and_ends) {
    std::vector<colour_index> c;
    // The returned state is what the next line has to start with; a comment left open here is
    // carried on that way.
    EXPECT_EQ(ce::colour_line(ce::language::cpp(), "int a; /* open", ce::line_state::normal, c),
              ce::line_state::in_block_comment);
    EXPECT_EQ(colour_of("still inside", "still inside", ce::line_state::in_block_comment),
              colour_index::block_comment);
    // The closing marks still belong to the comment; normal colouring resumes right after them, as
    // the int in the same line shows.
    EXPECT_EQ(colour_of("end */ int b;", "end */", ce::line_state::in_block_comment),
              colour_index::block_comment);
    EXPECT_EQ(colour_of("end */ int b;", "int", ce::line_state::in_block_comment), colour_index::type);
    EXPECT_EQ(ce::colour_line(ce::language::cpp(), "end */ int b;", ce::line_state::in_block_comment, c),
              ce::line_state::normal);

    // In the editor, opening a comment recolours the lines below; closing it restores them.
    ce::editor e;
    e.set_text("a\nint b;\nc");
    EXPECT_EQ(e.colours(1)[0], colour_index::type);
    e.set_cursor({0, 1});
    e.insert(" /*");
    EXPECT_EQ(e.colours(1)[0], colour_index::block_comment);
    e.undo();
    EXPECT_EQ(e.colours(1)[0], colour_index::type);
}

// Each case: start text and cursor, the edit, the text and cursor after it; undo brings the
// start back and redo the result.
TEST(code_editor_edits, edits_undo_and_redo) {
    // The op is a plain function pointer, so the lambdas can't capture anything. Columns in at and
    // cursor are byte offsets: é takes two bytes, so the end of "aé" is column 3 and one backspace
    // brings it to column 1.
    struct row {
        const char* name;
        const char* start;
        ce::coords at;
        void (*op)(ce::editor&);
        const char* after;
        ce::coords cursor;
    } rows[] = {
        {"type", "ab", {0, 1}, [](ce::editor& e) { e.insert("X"); }, "aXb", {0, 2}},
        {"backspace", "ab", {0, 1}, [](ce::editor& e) { e.backspace(); }, "b", {0, 0}},
        {"backspace joins lines", "ab\ncd", {1, 0}, [](ce::editor& e) { e.backspace(); }, "abcd", {0, 2}},
        {"delete", "ab", {0, 0}, [](ce::editor& e) { e.delete_forward(); }, "b", {0, 0}},
        {"delete joins lines", "ab\ncd", {0, 2}, [](ce::editor& e) { e.delete_forward(); }, "abcd", {0, 2}},
        {"enter keeps indent",
         "    x = 1;",
         {0, 10},
         [](ce::editor& e) { e.new_line(); },
         "    x = 1;\n    ",
         {1, 4}},
        {"tab", "x", {0, 0}, [](ce::editor& e) { e.tab(); }, "    x", {0, 4}},
        {"type over selection",
         "hello world",
         {0, 0},
         [](ce::editor& e) {
             // Byte 7 lies inside "world", which covers bytes 6 to 11; the insert replaces that
             // word and leaves the cursor at 6 + 5 = 11.
             e.select_word_at({0, 7});
             e.insert("there");
         },
         "hello there",
         {0, 11}},
        {"multi-line paste", "ac", {0, 1}, [](ce::editor& e) { e.insert("1\n2\n3"); }, "a1\n2\n3c", {2, 1}},
        {"delete a selection across lines",
         "ab\ncd\nef",
         {0, 1},
         [](ce::editor& e) {
             // The second argument keeps the old cursor as the other end of the selection. It then
             // covers "b", the whole line "cd" and "e", so "a" and "f" are joined.
             e.set_cursor({2, 1}, true);
             e.backspace();
         },
         "af",
         {0, 1}},
        {"backspace removes a whole character",
         "aé",
         {0, 3},
         [](ce::editor& e) { e.backspace(); },
         "a",
         {0, 1}},
    };
    for (const auto& r : rows) {
        // A new editor per row starts with an empty history, so no row can undo the steps of
        // another.
        ce::editor e;
        e.set_text(r.start);
        e.set_cursor(r.at);
        r.op(e);
        EXPECT_EQ(e.text(), r.after) << r.name;
        EXPECT_EQ(e.cursor(), r.cursor) << r.name;
        while (e.can_undo()) e.undo();
        // Undoing everything must stop at the start text, so set_text itself must not count as a
        // step that can be undone.
        EXPECT_EQ(e.text(), r.start) << r.name << " undone";
        while (e.can_redo()) e.redo();
        EXPECT_EQ(e.text(), r.after) << r.name << " redone";
    }
}

TEST(code_editor_edits, a_new_edit_drops_the_redo_steps) {
    ce::editor e;
    e.set_text("");
    e.insert("a");
    e.insert("b");
    // Takes back "b" alone: the two inserts are separate steps and are not merged into one.
    e.undo();
    e.insert("c");
    EXPECT_FALSE(e.can_redo());
    EXPECT_EQ(e.text(), "ac");
    // Two steps are left, "c" and "a"; the dropped "b" must not come back on the way.
    e.undo();
    e.undo();
    EXPECT_EQ(e.text(), "");
}

TEST(code_editor_cursor, moves_over_utf8_and_keeps_the_column_across_short_lines) {
    ce::editor e;
    // The lines hold 3, 2 and 4 characters but 4, 2 and 12 bytes, so counting bytes where
    // characters are meant gives a wrong column.
    e.set_text("aéb\nxy\n一二三四");
    e.set_cursor({0, 0});
    e.move_right(false);
    e.move_right(false);
    EXPECT_EQ(e.cursor(), (ce::coords{0, 3})) << "é is two bytes";
    // Passing true extends the selection. The cursor ends after "b", at character 3, and that
    // column is remembered for the moves down.
    e.move_right(true);
    EXPECT_EQ(e.selected_text(), "b");
    e.move_down(1, false);
    EXPECT_EQ(e.cursor(), (ce::coords{1, 2})) << "clamped to the short line";
    // The remembered column is still 3 although the short line stopped at 2; three characters of
    // three bytes each give byte 9.
    e.move_down(1, false);
    EXPECT_EQ(e.cursor(), (ce::coords{2, 9})) << "back at character 3";
    e.move_home(false);
    EXPECT_EQ(e.cursor(), (ce::coords{2, 0}));
    e.move_end(true);
    EXPECT_EQ(e.selected_text(), "一二三四");
    e.move_left(false);
    EXPECT_EQ(e.cursor(), (ce::coords{2, 0})) << "left collapses a selection to its start";
    // Asking for more lines than there are stops at the first one.
    e.move_up(10, false);
    EXPECT_EQ(e.cursor(), (ce::coords{0, 0}));
    kit_frame f;  // the clipboard lives in the UI context
    e.select_all();
    e.cut();
    EXPECT_EQ(e.text(), "");
    // The text can only come back from the clipboard, so this checks that cut stored all three
    // lines with their breaks and multi-byte characters.
    e.paste();
    EXPECT_EQ(e.text(), "aéb\nxy\n一二三四");
}

// The drawn editor takes focus on a click there and types what the keyboard sends; the text
// stays from frame to frame.
TEST(code_editor_view, click_focuses_and_typed_text_lands_at_the_cursor) {
    kit_frame f;
    ce::editor e;
    e.set_text("int a;\n");
    const auto body = [&] { e.render("##ed", ImVec2(400, 200), true); };
    // Draws the editor once before the click, so that its window and layout exist when the mouse
    // arrives.
    f.frame(body);
    f.click(ImVec2(200, 150), body);  // below the last line: cursor at the end
    EXPECT_EQ(e.cursor(), (ce::coords{1, 0}));
    // The characters are queued before the editor is drawn. The plain frame after this one must
    // neither lose them nor type them a second time.
    f.frame([&] {
        ImGui::GetIO().AddInputCharactersUTF8("b = 2;");
        body();
    });
    f.frame(body);
    EXPECT_EQ(e.text(), "int a;\nb = 2;");
    f.left_down = false;
    // The drag ends far to the right of the text, so the selection has to be clamped to the end of
    // the line, six bytes in, without taking the line break.
    f.drag(ImVec2(20, 20), ImVec2(400, 20), body);
    EXPECT_TRUE(e.has_selection());
    EXPECT_EQ(e.selected_text(), "int a;") << "dragging across the first line selects it";
}

}  // namespace
