/*
 * Draws markdown in immediate mode: print resets the state, runs MD4C over the text, and the
 * static callbacks pass each event to the virtual block, span and text. Blocks and spans mostly
 * adjust counters and stacks, which draw_text and draw_piece read to place and decorate the text.
 * Since Dear ImGui moves to a new line after an item, line_started_ records whether the next piece
 * has to be pulled back onto the previous line. Indents, tables and ids opened on entering a block
 * must be closed on leaving it, or by print after a parse that stopped early.
 */
#include "qm_md/renderer.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <cfloat>

#include "qm_md/entities.h"

namespace qm_md {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* b, const char* e) {
    while (b < e && is_blank(*b)) ++b;
    return b;
}

// End of the first word of [b, e), leading blanks included.
const char* first_word_end(const char* b, const char* e) {
    // The blanks before the word count towards its width, since they are drawn with it when it
    // stays on the line.
    const char* p = skip_blanks(b, e);
    while (p < e && !is_blank(*p)) ++p;
    return p;
}

// Bytes of the UTF-8 character at b, at least 1 and never past e.
const char* next_char(const char* b, const char* e) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, b, e);
    return b + (n > 0 ? n : 1);
}

// MD4C gives a pointer and a size without a closing zero, so the size decides the length of the
// copy; a null pointer gives an empty string.
std::string attribute_text(const MD_ATTRIBUTE& a) {
    return a.text ? std::string(a.text, a.size) : std::string();
}

}  // namespace

int renderer::print(const char* begin, const char* end) {
    // A parse that stopped early can leave counters and stacks filled, so each print starts from a
    // clean state.
    line_started_ = false;
    lists_.clear();
    links_.clear();
    quote_tops_.clear();
    tables_.clear();
    images_.clear();
    table_count_ = heading_level_ = strong_ = emphasis_ = strike_ = underline_ = code_span_ = 0;
    in_code_block_ = false;
    code_block_.clear();
    next_spacing_ = 0.0f;

    MD_PARSER parser{};
    parser.flags = parser_flags;
    parser.enter_block = &renderer::on_enter_block;
    parser.leave_block = &renderer::on_leave_block;
    parser.enter_span = &renderer::on_enter_span;
    parser.leave_span = &renderer::on_leave_span;
    parser.text = &renderer::on_text;
    // A null or reversed range is drawn as an empty document.
    if (!begin || end < begin) begin = end = "";
    doc_begin_ = begin;
    doc_end_ = end;
    // Keeps the table ids of two renderers in the same window apart.
    ImGui::PushID(this);
    const int result = md_parse(begin, static_cast<MD_SIZE>(end - begin), &parser, this);
    // A parse that stopped early (out of memory) leaves blocks open: close what Dear ImGui
    // keeps on its stacks.
    while (!tables_.empty()) leave_table();
    // Each open list and each open quote holds exactly one Indent, so their sum is the number to
    // undo.
    for (size_t i = 0; i < lists_.size() + quote_tops_.size(); ++i) ImGui::Unindent();
    ImGui::PopID();
    return result;
}

// Outside a link the reference is to a static empty string, so it stays valid after the call.
const std::string& renderer::link_href() const {
    static const std::string none;
    return links_.empty() ? none : links_.back();
}

void renderer::enter_list(bool ordered, unsigned start) {
    lists_.push_back({ordered, start});
    ImGui::Indent();
}

void renderer::leave_list() {
    lists_.pop_back();
    ImGui::Unindent();
    // Only the outermost list adds a gap below; nested lists stay tight.
    if (lists_.empty()) ImGui::Spacing();
}

void renderer::draw_list_marker() {
    list_state& list = lists_.back();
    const ImU32 ink = ImGui::GetColorU32(get_color());
    if (list.ordered) {
        char number[16];
        // The number moves on as it is drawn: a list starting at 3 shows "3." and then "4.". Ten
        // digits, the dot and the closing zero fit in the 16 bytes.
        const char* number_end = number + ImFormatString(number, sizeof number, "%u.", list.next_number++);
        ImGui::PushStyleColor(ImGuiCol_Text, ink);
        ImGui::TextUnformatted(number, number_end);
        ImGui::PopStyleColor();
    } else {
        // Discs at the first level, rings below it.
        const float h = ImGui::GetTextLineHeight();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The circle goes to the draw list, which does not move the cursor, so Dummy reserves its
        // place in the layout.
        ImGui::Dummy(ImVec2(h * 0.6f, h));
        const ImVec2 c(p.x + h * 0.25f, p.y + h * 0.5f);
        if (lists_.size() == 1) ImGui::GetWindowDrawList()->AddCircleFilled(c, h * 0.16f, ink);
        else ImGui::GetWindowDrawList()->AddCircle(c, h * 0.16f, ink);
    }
    // Text that follows with no new block between joins the marker's line, after this gap.
    line_started_ = true;
    next_spacing_ = ImGui::GetStyle().ItemInnerSpacing.x;
}

void renderer::enter_quote() {
    // Screen position of the quote's top, kept until leave_quote knows where the bar ends.
    quote_tops_.push_back(ImGui::GetCursorScreenPos().y);
    ImGui::Indent();
}

void renderer::leave_quote() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Done before reading the cursor, so the bar is placed from the outer margin and stands inside
    // the quote's indent.
    ImGui::Unindent();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x + style.IndentSpacing * 0.35f;
    // The cursor is already one item spacing below the last line; subtracting it ends the bar at
    // the text.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, quote_tops_.back()), ImVec2(x, p.y - style.ItemSpacing.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 3.0f);
    quote_tops_.pop_back();
}

// Most cases clear line_started_ on entering and on leaving, so a block neither continues the line
// before it nor lets the next one continue its own.
void renderer::block(MD_BLOCKTYPE type, void* detail, bool enter) {
    switch (type) {
    case MD_BLOCK_DOC: break;
    case MD_BLOCK_P:
        line_started_ = false;
        // Paragraphs in lists and tables get no gap, which keeps items and rows close together.
        if (!enter && lists_.empty() && tables_.empty()) ImGui::Spacing();
        break;
    case MD_BLOCK_H:
        line_started_ = false;
        if (enter) {
            heading_level_ = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        } else {
            // Levels 1 and 2 get a rule below. The level has to be read before it is cleared;
            // until then draw_piece uses it to draw bold.
            if (heading_level_ <= 2) ImGui::Separator();
            heading_level_ = 0;
            ImGui::Spacing();
        }
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        line_started_ = false;
        if (enter) {
            const bool ordered = type == MD_BLOCK_OL;
            // The detail of an ordered list is the one read for a start number; a bullet list gets
            // 1, which its markers do not use.
            enter_list(ordered, ordered ? static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start : 1);
        } else if (!lists_.empty()) {
            leave_list();
        }
        break;
    case MD_BLOCK_LI:
        line_started_ = false;
        if (enter && !lists_.empty()) draw_list_marker();
        break;
    case MD_BLOCK_QUOTE:
        line_started_ = false;
        if (enter) enter_quote();
        else if (!quote_tops_.empty()) leave_quote();
        break;
    case MD_BLOCK_HR:
        line_started_ = false;
        if (enter) ImGui::Separator();
        break;
    case MD_BLOCK_CODE:
        line_started_ = false;
        // While this is set, text() collects into code_block_ instead of drawing; the whole block
        // is drawn on leaving, when its size is known.
        in_code_block_ = enter;
        if (enter) code_block_.clear();
        else draw_code_block();
        break;
    case MD_BLOCK_HTML: line_started_ = false; break;
    case MD_BLOCK_TABLE:
        if (enter) enter_table(static_cast<MD_BLOCK_TABLE_DETAIL*>(detail));
        else if (!tables_.empty()) leave_table();
        break;
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        // True only between entering and leaving the head, so enter_row can tell header rows from
        // body rows.
        if (!tables_.empty()) tables_.back().in_head = (type == MD_BLOCK_THEAD) && enter;
        break;
    case MD_BLOCK_TR:
        if (enter) enter_row();
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        if (enter) enter_cell();
        else if (!tables_.empty() && tables_.back().drawn) line_started_ = false;
        break;
    }
}

void renderer::span(MD_SPANTYPE type, void* detail, bool enter) {
    // Counters rather than flags, so leaving an inner emphasis does not end the one around it.
    const int step = enter ? 1 : -1;
    switch (type) {
    case MD_SPAN_EM: emphasis_ += step; break;
    case MD_SPAN_STRONG: strong_ += step; break;
    case MD_SPAN_DEL: strike_ += step; break;
    case MD_SPAN_U: underline_ += step; break;
    case MD_SPAN_CODE: code_span_ += step; break;
    case MD_SPAN_A:
        if (enter) links_.push_back(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
        else if (!links_.empty()) links_.pop_back();
        break;
    case MD_SPAN_IMG:
        if (enter) {
            image_src_ = attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
            // Inside a drawn picture its alternative text (and any image within it) is skipped.
            bool drawn = !images_.empty() && images_.back();
            image_info info;
            // A null texture is treated like a refusal: the alternative text is drawn.
            if (!drawn && get_image(info) && info.texture) {
                if (line_started_) ImGui::SameLine(0.0f, 0.0f);
                ImGui::Image(info.texture, info.size, info.uv0, info.uv1, info.tint, info.border);
                // Hover and click queries refer to the last item, so they have to come directly
                // after Image.
                if (in_link()) {
                    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) open_url();
                }
                line_started_ = true;
                drawn = true;
            }
            // Pushed for undrawn pictures too, because leaving the span pops one entry in either
            // case.
            images_.push_back(drawn);
        } else if (!images_.empty()) {
            images_.pop_back();
        }
        break;
    default: break;
    }
}

void renderer::text(MD_TEXTTYPE type, const char* begin, const char* end) {
    // Comes first, so alternative text of a drawn picture is dropped whatever its type.
    if (!images_.empty() && images_.back()) return;
    if (in_code_block_) {
        // The three bytes are U+FFFD in UTF-8, standing in for a zero byte in the source.
        if (type == MD_TEXT_NULLCHAR) code_block_ += "\xEF\xBF\xBD";
        else code_block_.append(begin, end);
        return;
    }
    switch (type) {
    case MD_TEXT_NULLCHAR: {
        static const char replacement[] = "\xEF\xBF\xBD";
        draw_text(replacement, replacement + 3);
        break;
    }
    case MD_TEXT_BR: line_break(); break;
    // A line end within a paragraph becomes a space, so the text wraps to the window and not as
    // the source was broken.
    case MD_TEXT_SOFTBR: {
        static const char space = ' ';
        draw_text(&space, &space + 1);
        break;
    }
    case MD_TEXT_ENTITY: render_entity(begin, end); break;
    case MD_TEXT_HTML: render_html(begin, end); break;
    default: draw_text(begin, end); break;
    }
}

ImFont* renderer::get_font() const { return nullptr; }

ImVec4 renderer::get_color() const {
    const ImGuiStyle& style = ImGui::GetStyle();
    return in_link() ? style.Colors[ImGuiCol_ButtonHovered] : style.Colors[ImGuiCol_Text];
}

bool renderer::get_image(image_info& info) const {
    (void)info;
    return false;
}

void renderer::render_entity(const char* begin, const char* end) {
    // Held in a local string because draw_text works on pointers into it.
    const std::string s = decode_entity(std::string_view(begin, static_cast<size_t>(end - begin)));
    draw_text(s.data(), s.data() + s.size());
}

void renderer::render_html(const char* begin, const char* end) {
    const std::string_view tag(begin, static_cast<size_t>(end - begin));
    // Only the first four bytes are looked at: "<br>", "<BR/>" and "<br />" match, while "<b>" is
    // too short and "<broken>" fails on its fourth character.
    if (tag.size() >= 4 && tag[0] == '<' && (tag[1] == 'b' || tag[1] == 'B') &&
        (tag[2] == 'r' || tag[2] == 'R') && (tag[3] == '>' || tag[3] == '/' || is_blank(tag[3])))
        line_break();
}

void renderer::line_break() {
    // Dear ImGui has already moved below the last piece, so clearing the flag is enough to end the
    // line.
    if (line_started_) line_started_ = false;
    else ImGui::NewLine();  // a break at the start of a line leaves an empty line
}

// Cuts the text into pieces that fit the width left and draws them one by one. The flow state
// outlives the call, so a sentence split over several spans still wraps as one paragraph.
void renderer::draw_text(const char* begin, const char* end) {
    ImFont* own_font = get_font();
    if (own_font) ImGui::PushFont(own_font);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // The wrap function takes a factor and not a pixel size: a 13 pixel font drawn at 26 gives 2.
    const float scale = size / font->FontSize;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    while (begin < end) {
        const float right = ImGui::GetContentRegionMaxAbs().x;
        if (line_started_) {
            // Carry on the current line only when the next word fits there.
            const float avail = right - window->DC.CursorPosPrevLine.x - next_spacing_;
            const float word = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, first_word_end(begin, end)).x;
            // With 40 pixels left and a word of 55, the line ends and the blanks before the word
            // are dropped. The second test keeps the word here when the line has hardly left the
            // window's left edge, where moving down would gain nothing. Clearing line_started_
            // means the next pass skips this branch, so the loop goes on.
            if (word > avail && window->DC.CursorPosPrevLine.x > window->DC.CursorStartPos.x + 1.0f) {
                line_started_ = false;
                next_spacing_ = 0.0f;
                begin = skip_blanks(begin, end);
                continue;
            }
            // The gap is zero except after a list marker, so pieces with different styles join
            // without a seam.
            ImGui::SameLine(0.0f, next_spacing_);
        }
        next_spacing_ = 0.0f;
        const float avail = right - window->DC.CursorPos.x;
        const char* cut = avail > 0.0f ? font->CalcWordWrapPositionA(scale, begin, end, avail) : begin;
        if (cut <= begin) cut = next_char(begin, end);  // nothing fits: one character overflows
        if (cut > end) cut = end;
        draw_piece(begin, cut);
        begin = cut;
        // Text left over means the line was full: the next piece starts a new one, without the
        // blanks or the single newline at the break. Otherwise the line stays open for the next
        // call.
        if (begin < end) {
            line_started_ = false;
            begin = skip_blanks(begin, end);
            if (begin < end && *begin == '\n') ++begin;
        } else {
            line_started_ = true;
        }
    }
    if (own_font) ImGui::PopFont();
}

// Draws one piece that already fits its line, with the decorations of the open spans.
void renderer::draw_piece(const char* begin, const char* end) {
    const ImVec4 colour = get_color();
    const ImU32 ink = ImGui::GetColorU32(colour);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The draw list paints in call order, so the background has to be added before the text.
    if (in_code()) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 sz = ImGui::CalcTextSize(begin, end);
        dl->AddRectFilled(ImVec2(p.x - 1.0f, p.y), ImVec2(p.x + sz.x + 1.0f, p.y + sz.y),
                          ImGui::GetColorU32(ImGuiCol_FrameBg), 2.0f);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopStyleColor();
    // Bounds of the text just submitted; the strike and underline are placed by them.
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    // Bold by a second pass one pixel to the right: the default font has no bold face.
    if (strong_ > 0 || heading_level_ > 0) dl->AddText(ImVec2(lo.x + 1.0f, lo.y), ink, begin, end);
    if (strike_ > 0) dl->AddLine(ImVec2(lo.x, (lo.y + hi.y) * 0.5f), ImVec2(hi.x, (lo.y + hi.y) * 0.5f), ink);
    bool underline = underline_ > 0;
    // A wrapped link is several items. Each tests the mouse for itself, so hovering underlines
    // only the piece under the pointer.
    if (in_link()) {
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            underline = true;
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) open_url();
    }
    if (underline) dl->AddLine(ImVec2(lo.x, hi.y - 1.0f), ImVec2(hi.x, hi.y - 1.0f), ink);
}

void renderer::draw_code_block() {
    // Only the view is shortened, so the box does not end in empty lines.
    std::string_view code = code_block_;
    while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pad = style.FramePadding;
    // Taken before Dummy moves the cursor; the box and the text are both drawn from here.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 text_size = ImGui::CalcTextSize(code.data(), code.data() + code.size());
    // Keeps an empty block one line high.
    if (code.empty()) text_size.y = ImGui::GetTextLineHeight();
    ImVec2 box(text_size.x + pad.x * 2.0f, text_size.y + pad.y * 2.0f);
    // Fills the region, or grows past it for long lines, which are not wrapped: 308 pixels of text
    // and padding in a region of 500 give a box of 500.
    box.x = ImMax(box.x, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(box);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, p + box, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    dl->AddText(p + pad, ImGui::GetColorU32(get_color()), code.data(), code.data() + code.size());
    ImGui::Spacing();
}

void renderer::enter_table(const MD_BLOCK_TABLE_DETAIL* d) {
    line_started_ = false;
    table_state t{d ? d->col_count : 0u, false, false, 0};
    // Tables share one label, so the running number tells them apart. It restarts with each print,
    // which gives a table the same id every frame while the tables before it stay the same in
    // number. It is pushed even when no table is opened, and leave_table pops it in either case.
    ImGui::PushID(table_count_++);
    if (t.columns > 0 && t.columns <= IMGUI_TABLE_MAX_COLUMNS) {
        ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchSame;
        if (table_border) flags |= ImGuiTableFlags_Borders;
        // EndTable may be called only after BeginTable returned true, so the result is kept for
        // leave_table.
        t.drawn = ImGui::BeginTable("##qm_md_table", static_cast<int>(t.columns), flags);
    }
    tables_.push_back(t);
}

void renderer::leave_table() {
    if (tables_.back().drawn) ImGui::EndTable();
    tables_.pop_back();
    ImGui::PopID();
    line_started_ = false;
    ImGui::Spacing();
}

void renderer::enter_row() {
    if (tables_.empty()) return;
    table_state& t = tables_.back();
    // Each row counts its cells from zero again, which enter_cell uses as the column index.
    t.cell = 0;
    line_started_ = false;
    if (!t.drawn) return;
    ImGui::TableNextRow(t.in_head && table_header_highlight ? ImGuiTableRowFlags_Headers : 0);
    if (t.in_head && table_header_highlight)
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImGuiCol_TableHeaderBg));
}

void renderer::enter_cell() {
    if (tables_.empty()) return;
    table_state& t = tables_.back();
    if (t.drawn) {
        // An index past the last column is not allowed; surplus cells would stay in the column
        // before.
        if (t.cell < t.columns) ImGui::TableSetColumnIndex(static_cast<int>(t.cell));
        line_started_ = false;
    } else if (t.cell > 0) {
        // Too many columns for a table: the row reads as one line.
        static const char bar[] = " | ";
        draw_text(bar, bar + 3);
    }
    // Counted for undrawn tables as well, where it puts the bar between cells but not before the
    // first: "a | b | c".
    ++t.cell;
}

// MD4C takes plain function pointers, so these static functions get the object back through the
// last argument of md_parse. Returning 0 lets the parse go on; another value would stop it.
int renderer::on_enter_block(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<renderer*>(self)->block(type, detail, true);
    return 0;
}
int renderer::on_leave_block(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<renderer*>(self)->block(type, detail, false);
    return 0;
}
int renderer::on_enter_span(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<renderer*>(self)->span(type, detail, true);
    return 0;
}
int renderer::on_leave_span(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<renderer*>(self)->span(type, detail, false);
    return 0;
}
int renderer::on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    auto* r = static_cast<renderer*>(self);
    // The parser has been seen to hand over a size running far past the document on some
    // malformed input; text inside the document is cut at its end, and other text (the
    // parser's own short constants) is taken only when short.
    const char* end = text + size;
    // The address tells whether the text lies in the document. With a document of 100 bytes, a
    // text at offset 90 claiming 50 bytes is cut to 10.
    if (text >= r->doc_begin_ && text <= r->doc_end_) {
        if (size > static_cast<MD_SIZE>(r->doc_end_ - text)) end = r->doc_end_;
    } else if (size > 8) {
        // Skips this text but returns 0, so the rest of the document is still drawn.
        return 0;
    }
    r->text(type, text, end);
    return 0;
}

}  // namespace qm_md
