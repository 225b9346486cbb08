#pragma once
// Markdown rendered with Dear ImGui: MD4C parses, the renderer draws as the parser calls back.
// Every rendering decision is a virtual operation with a plain default, so a derived class can
// change fonts, colours, images or link handling without touching the layout code.
//
//     qm_md::renderer md;                  // usually one long-lived object per text
//     md.print(text.data(), text.data() + text.size());   // each frame, inside a window
//
// GUI thread, inside a window (or child) of the current Dear ImGui context. Any input renders
// without a crash: malformed markdown is whatever MD4C makes of it.
#include <imgui.h>
#include <md4c.h>

#include <string>
#include <vector>

namespace qm_md {

// What an image span draws; filled by get_image.
struct image_info {
    ImTextureID texture = ImTextureID();
    ImVec2 size{0, 0};
    ImVec2 uv0{0, 0};
    ImVec2 uv1{1, 1};
    ImVec4 tint{1, 1, 1, 1};
    ImVec4 border{0, 0, 0, 0};
};

class renderer {
public:
    renderer() = default;
    virtual ~renderer() = default;
    renderer(const renderer&) = delete;
    renderer& operator=(const renderer&) = delete;

    // Parses and draws [begin, end). Returns MD4C's result: 0 on success.
    int print(const char* begin, const char* end);

    // Tables: cell borders, and the header row on the header background.
    bool table_border = true;
    bool table_header_highlight = true;
    // MD4C dialect flags.
    unsigned parser_flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_UNDERLINE;

protected:
    // Parser callbacks. Overrides that still want the default layout call these.
    virtual void block(MD_BLOCKTYPE type, void* detail, bool enter);
    virtual void span(MD_SPANTYPE type, void* detail, bool enter);
    virtual void text(MD_TEXTTYPE type, const char* begin, const char* end);

    // Font of the text about to be drawn; null keeps the current one.
    virtual ImFont* get_font() const;
    // Colour of the text about to be drawn: the style's Text colour, links in ButtonHovered.
    virtual ImVec4 get_color() const;
    // Texture for the image span being drawn (its source in image_src()); false draws its
    // alternative text instead.
    virtual bool get_image(image_info& info) const;
    // A link was clicked; its target is link_href(). Opens nothing by default.
    virtual void open_url() const {}
    // Character reference such as "&amp;" or "&#x41;": draws its character, unknown names as
    // written.
    virtual void render_entity(const char* begin, const char* end);
    // Raw HTML (inline or block): "<br>" breaks the line, anything else is left out.
    virtual void render_html(const char* begin, const char* end);

    // State the virtual operations may look at.
    bool in_link() const { return !links_.empty(); }
    const std::string& link_href() const;
    const std::string& image_src() const { return image_src_; }
    int heading_level() const { return heading_level_; }  // 0 outside a heading
    bool in_strong() const { return strong_ > 0; }
    bool in_emphasis() const { return emphasis_ > 0; }
    bool in_code() const { return code_span_ > 0 || in_code_block_; }

    // Draws [begin, end) in the flow: wrapped at the right edge of the content region, with
    // the current font, colour and decorations.
    void draw_text(const char* begin, const char* end);
    // Ends the current line of the flow.
    void line_break();

private:
    struct list_state {
        bool ordered;
        unsigned next_number;
    };
    struct table_state {
        unsigned columns;
        bool drawn;  // a Dear ImGui table is open (false when there are too many columns)
        bool in_head;
        unsigned cell;
    };

    void begin_block_line();
    void enter_list(bool ordered, unsigned start);
    void leave_list();
    void draw_list_marker();  // number or bullet of a list item
    void enter_quote();
    void leave_quote();  // draws the bar beside the quote
    void enter_table(const MD_BLOCK_TABLE_DETAIL* d);
    void leave_table();
    void enter_row();
    void enter_cell();
    void draw_piece(const char* begin, const char* end);
    void draw_code_block();

    static int on_enter_block(MD_BLOCKTYPE type, void* detail, void* self);
    static int on_leave_block(MD_BLOCKTYPE type, void* detail, void* self);
    static int on_enter_span(MD_SPANTYPE type, void* detail, void* self);
    static int on_leave_span(MD_SPANTYPE type, void* detail, void* self);
    static int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self);

    const char* doc_begin_ = nullptr;  // the text being printed
    const char* doc_end_ = nullptr;
    bool line_started_ = false;  // the next piece continues the current line
    std::vector<list_state> lists_;
    std::vector<std::string> links_;
    std::vector<float> quote_tops_;
    std::vector<table_state> tables_;
    int table_count_ = 0;  // tables drawn by this print, for their ids
    int heading_level_ = 0;
    int strong_ = 0;
    int emphasis_ = 0;
    int strike_ = 0;
    int underline_ = 0;
    int code_span_ = 0;
    std::vector<bool> images_;   // per open image span: its picture was drawn (alt text skipped)
    float next_spacing_ = 0.0f;  // gap before the next piece on the current line (after a marker)
    bool in_code_block_ = false;
    std::string code_block_;
    std::string image_src_;
};

}  // namespace qm_md
