/*
 * Runs the markdown renderer inside frames of a test UI and checks two things: which parser
 * callbacks arrive, and what Dear ImGui holds afterwards. A recording subclass hooks blocks,
 * spans, text and link opening, notes the event and, except for link opening, passes it on to the
 * base so drawing still takes place. Other tests measure cursor positions, item rectangles,
 * vertices or the library's internal stacks around a print call. The entity decoder is tested last
 * by direct calls, with no UI.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_frame.h"
#include "qm_md/entities.h"
#include "qm_md/renderer.h"

namespace {

const std::string k_sample =
    "# Markdown Rendering\n"
    "\n"
    "- Built with `imgui_md` and `MD4C`.\n"
    "- Useful for embedded help, release notes and extension inventory.\n"
    "- This demo intentionally avoids docking-only APIs.\n"
    "\n"
    "| Area | Value |\n"
    "|---|---|\n"
    "| Layer | core_ext |\n"
    "| License | MIT |\n"
    "| Publish | allowed when product needs it |\n";

// Records table cells by row, the spans entered and the links opened.
class recording_renderer : public qm_md::renderer {
public:
    // One inner vector per table row, the header row included, with one string per cell.
    std::vector<std::vector<std::string>> rows;
    // Runs parallel to rows: both grow in the same branch of block(), so head_rows[i] describes
    // rows[i].
    std::vector<bool> head_rows;
    std::vector<MD_SPANTYPE> spans;
    int urls_opened = 0;

protected:
    void block(MD_BLOCKTYPE type, void* detail, bool enter) override {
        // Entering the head sets the flag; leaving it, or entering or leaving the body, clears it.
        // A row entered later therefore reads which section it is in.
        if (type == MD_BLOCK_THEAD || type == MD_BLOCK_TBODY) in_head_ = enter && type == MD_BLOCK_THEAD;
        if (enter && type == MD_BLOCK_TR) {
            rows.emplace_back();
            head_rows.push_back(in_head_);
        }
        // The check on rows keeps back() from being called on an empty vector, which would be
        // undefined.
        if (enter && (type == MD_BLOCK_TH || type == MD_BLOCK_TD) && !rows.empty())
            rows.back().emplace_back();
        // Entering or leaving a cell changes the flag and other blocks keep it, so text outside
        // tables is not recorded.
        in_cell_ = (type == MD_BLOCK_TH || type == MD_BLOCK_TD) ? enter : in_cell_;
        renderer::block(type, detail, enter);
    }
    void span(MD_SPANTYPE type, void* detail, bool enter) override {
        if (enter) spans.push_back(type);
        renderer::span(type, detail, enter);
    }
    void text(MD_TEXTTYPE type, const char* b, const char* e) override {
        // MD4C may deliver one cell's text in several pieces, for example around an entity or a
        // code span, so the pieces are appended instead of assigned.
        if (in_cell_ && !rows.empty() && !rows.back().empty()) rows.back().back().append(b, e);
        renderer::text(type, b, e);
    }
    // The hook is const, so counting needs the cast. That is defined behaviour as long as the
    // renderer object itself is not const, as in these tests.
    void open_url() const override { ++const_cast<recording_renderer*>(this)->urls_opened; }

private:
    bool in_head_ = false;
    bool in_cell_ = false;
};

// GoogleTest builds a new fixture object for each test, so no UI state carries over from one test
// to the next.
class markdown_test : public ::testing::Test {
protected:
    kit_frame ui;
};

// The delimiter line |---|---| yields no row of its own, so five table lines in the sample give
// four recorded rows.
TEST_F(markdown_test, sample_table_has_header_row_and_three_body_rows) {
    recording_renderer md;
    ui.frame([&] { md.print(k_sample.data(), k_sample.data() + k_sample.size()); });
    ASSERT_EQ(md.rows.size(), 4u);
    EXPECT_EQ(md.rows[0], (std::vector<std::string>{"Area", "Value"}));
    EXPECT_EQ(md.rows[1], (std::vector<std::string>{"Layer", "core_ext"}));
    EXPECT_EQ(md.rows[2], (std::vector<std::string>{"License", "MIT"}));
    EXPECT_EQ(md.rows[3], (std::vector<std::string>{"Publish", "allowed when product needs it"}));
    EXPECT_EQ(md.head_rows, (std::vector<bool>{true, false, false, false}));

    // Drawn as a Dear ImGui table with borders whose first row is a header row.
    ImGuiContext& g = *ui.context();
    // Tables stay in the context's pool after the frame ends, which is why they can be inspected
    // here. The fatal assertion also guards the lookup at index 0 below.
    ASSERT_EQ(g.Tables.GetAliveCount(), 1);
    ImGuiTable* table = g.Tables.GetByIndex(0);
    EXPECT_EQ(table->ColumnsCount, 2);
    // Borders combines several flag bits. Comparing with the whole mask demands all of them, where
    // a test for non-zero would pass with just one side drawn.
    EXPECT_TRUE((table->Flags & ImGuiTableFlags_Borders) == ImGuiTableFlags_Borders);
    EXPECT_TRUE(table->IsUsingHeaders);
}

// Single underscores must arrive as underline while single asterisks stay emphasis. Spans are
// noted on entry, so each construct appears once, in text order.
TEST_F(markdown_test, dialect_has_tables_strikethrough_and_underline) {
    recording_renderer md;
    const std::string text = "~~gone~~ _under_ *em* **strong** `code` [link](x)\n";
    ui.frame([&] { md.print(text.data(), text.data() + text.size()); });
    EXPECT_EQ(md.spans, (std::vector<MD_SPANTYPE>{MD_SPAN_DEL, MD_SPAN_U, MD_SPAN_EM, MD_SPAN_STRONG,
                                                  MD_SPAN_CODE, MD_SPAN_A}));
}

TEST_F(markdown_test, paragraphs_wrap_inside_the_content_region) {
    recording_renderer md;
    std::string para;
    // Builds 410 characters: ten words of six characters with the space, then fifty of seven.
    for (int i = 0; i < 60; ++i) para += "word" + std::to_string(i) + " ";
    para += "\n";
    float right = 0, top = 0, bottom = 0, max_x = 0;
    ui.frame(
        [&] {
            // The region and the start height are read before printing, while the window is
            // current.
            right = ImGui::GetContentRegionMaxAbs().x;
            top = ImGui::GetCursorScreenPos().y;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // The window's draw list may already hold vertices, such as a background reaching past
            // the content region. Scanning from this index measures the markdown's own output.
            const int first = dl->VtxBuffer.Size;
            md.print(para.data(), para.data() + para.size());
            bottom = ImGui::GetCursorScreenPos().y;
            for (int i = first; i < dl->VtxBuffer.Size; ++i) max_x = std::max(max_x, dl->VtxBuffer[i].pos.x);
        },
        ImVec2(300, 600));
    const float line = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_GT(bottom - top, 5 * line);  // 60 words do not fit a 300 px line
    // Nothing the text drew lies right of the content region.
    EXPECT_LE(max_x, right + 1.0f);
}

TEST_F(markdown_test, nested_lists_indent_and_quotes_indent) {
    // Pairs each text piece with the left edge at which it was drawn, so indentation can be
    // compared between pieces.
    struct piece_x : qm_md::renderer {
        std::vector<std::pair<std::string, float>> xs;
        void text(MD_TEXTTYPE type, const char* b, const char* e) override {
            // The base must draw first: GetItemRectMin() reports the last submitted item, so
            // reading it earlier would give the previous piece's position.
            renderer::text(type, b, e);
            xs.emplace_back(std::string(b, e), ImGui::GetItemRectMin().x);
        }
    };
    // Gives five pieces in this order: 0 plain, 1 outer, 2 inner, 3 deep, 4 quoted. The indices
    // below rely on it.
    const std::string text = "plain\n\n- outer\n  - inner\n    1. deep\n\n> quoted\n";
    piece_x md;
    ui.frame([&] { md.print(text.data(), text.data() + text.size()); });
    ASSERT_EQ(md.xs.size(), 5u);
    EXPECT_EQ(md.xs[1].first, "outer");
    EXPECT_LT(md.xs[0].second, md.xs[1].second);
    EXPECT_LT(md.xs[1].second, md.xs[2].second);
    EXPECT_LT(md.xs[2].second, md.xs[3].second);
    EXPECT_EQ(md.xs[4].first, "quoted");
    EXPECT_LT(md.xs[0].second, md.xs[4].second);
}

TEST_F(markdown_test, link_click_reaches_open_url_and_default_changes_nothing) {
    // Keeps the screen rectangle of the last text piece drawn inside a link; the words around the
    // link leave it unchanged.
    struct link_rect : recording_renderer {
        ImRect rect;
        void text(MD_TEXTTYPE type, const char* b, const char* e) override {
            recording_renderer::text(type, b, e);
            if (in_link()) rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
    };
    const std::string text = "See [the notes](https://example.invalid/notes) here.\n";
    link_rect md;
    // Every frame prints through the same object, so urls_opened adds up over the clicks. It is 1
    // after the click on the link and must still be 1 after the click beside it.
    auto body = [&] { md.print(text.data(), text.data() + text.size()); };
    ui.frame(body);
    // With an empty rectangle the click would land at the origin and the checks below would say
    // nothing about links.
    ASSERT_GT(md.rect.GetWidth(), 0.0f);
    ui.click(md.rect.GetCenter(), body);
    EXPECT_EQ(md.urls_opened, 1);
    ui.click(ImVec2(md.rect.Max.x + 200, md.rect.GetCenter().y), body);
    EXPECT_EQ(md.urls_opened, 1);

    // The kit's own link handling: the window draws the same before and after a click.
    qm_md::renderer plain;
    auto plain_body = [&] { plain.print(text.data(), text.data() + text.size()); };
    // Flattens vertex positions and colours of the window named "w" into numbers that compare with
    // ==. It reads what the last frame left in the draw list, so a frame has to run before each
    // call.
    auto snapshot = [&] {
        const ImDrawList* dl = ImGui::FindWindowByName("w")->DrawList;
        std::vector<float> v;
        for (const ImDrawVert& x : dl->VtxBuffer) {
            v.push_back(x.pos.x);
            v.push_back(x.pos.y);
            v.push_back(static_cast<float>(x.col));
        }
        return v;
    };
    // Parking the mouse outside keeps hover highlighting out of both snapshots. The second frame
    // lets any state left by the previous mouse position drop out before the draw list is read.
    ui.mouse = ImVec2(-100, -100);
    ui.frame(plain_body);
    ui.frame(plain_body);
    const auto before = snapshot();
    // The rectangle came from the recording renderer, but the same text printed in the same window
    // puts the link in the same place.
    ui.click(md.rect.GetCenter(), plain_body);
    ui.mouse = ImVec2(-100, -100);
    ui.frame(plain_body);
    ui.frame(plain_body);
    EXPECT_EQ(snapshot(), before);
}

// Inputs that have crashed or unbalanced renderers: after each, Dear ImGui's stacks are as
// they were and the frame ends cleanly (Dear ImGui's own checks run in debug builds).
TEST_F(markdown_test, any_input_renders_with_balanced_state) {
    // Each > opens another quote level, so this nests 3000 deep.
    std::string deep_quote(3000, '>');
    std::string deep_list;
    // Item i is indented by 2 * i spaces, which makes it a child of the item before: indents 0, 2,
    // 4 up to 398 give 200 levels.
    for (int i = 0; i < 200; ++i) deep_list += std::string(static_cast<size_t>(i) * 2, ' ') + "- x\n";
    std::string wide_table = "|";
    std::string rule = "|";
    // The header and the delimiter row grow together because a table is recognised only when their
    // column counts match.
    for (int i = 0; i < 90; ++i) {
        wide_table += " c |";
        rule += "---|";
    }
    // The right side is evaluated before the append, so it still sees one row. The result is a
    // header, the rule and one body row of 90 columns.
    wide_table += "\n" + rule + "\n" + wide_table + "\n";
    // The explicit length 4 keeps the embedded NUL bytes, where a plain literal would end at the
    // first one. The last entry is a single word of 404 characters, far wider than the 200 px
    // window used below, with no space to break at.
    const std::string cases[] = {
        "",
        std::string("a\0b\0", 4),
        "\xff\xfe\xc3 broken \xe2\x82 utf8\n",
        deep_quote + " text\n",
        deep_list,
        wide_table,
        "| a |\n|---|\n| b | c | d |\n| e\n",
        "```\nunclosed fence\n",
        "<div>\n*html*\n</div>\n<br> &bogus; &#0; &#x110000; &#99999999999;\n",
        "![img](src \"t\") [![nested](x)](y) [a](<b c>)\n",
        std::string(5000, '*') + std::string(5000, '_'),
        "1. a\n   > - b\n   >   ```\n   >   c\n",
        "word" + std::string(400, 'x') + "\n",
    };
    for (const std::string& md_text : cases) {
        SCOPED_TRACE(md_text.substr(0, 40));
        qm_md::renderer md;
        ui.frame(
            [&] {
                ImGuiContext& g = *ImGui::GetCurrentContext();
                ImGuiWindow* w = g.CurrentWindow;
                // Depths are compared with their values just before the print, not with zero,
                // since an open window already has entries of its own.
                const int ids = w->IDStack.Size;
                const float indent = w->DC.Indent.x;
                const int colours = g.ColorStack.Size;
                // Zero is the parser's success result. The check is non-fatal, so the stack
                // comparisons below run even if it fails.
                EXPECT_EQ(md.print(md_text.data(), md_text.data() + md_text.size()), 0);
                EXPECT_EQ(w->IDStack.Size, ids);
                EXPECT_EQ(w->DC.Indent.x, indent);
                EXPECT_EQ(g.ColorStack.Size, colours);
                // A table that was begun but not ended would still be current here.
                EXPECT_EQ(g.CurrentTable, nullptr);
            },
            ImVec2(200, 300));
    }
}

TEST(markdown_entities, decode) {
    // Valid references become UTF-8, from one byte for 65 to four for 0x1F600. Zero, surrogates,
    // values above 0x10FFFF and numbers too long for 32 bits become U+FFFD. Unknown names and
    // malformed numbers come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"&amp;", "&"},
        {"&lt;", "<"},
        {"&nbsp;", "\xc2\xa0"},
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#X20AC;", "\xe2\x82\xac"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&#0;", "\xef\xbf\xbd"},
        {"&#xD800;", "\xef\xbf\xbd"},
        {"&#x110000;", "\xef\xbf\xbd"},
        {"&#99999999999999;", "\xef\xbf\xbd"},
        {"&bogus;", "&bogus;"},
        {"&#x;", "&#x;"},
        {"&#12a;", "&#12a;"},
        {"&", "&"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qm_md::decode_entity(in), out) << in;
}

}  // namespace
