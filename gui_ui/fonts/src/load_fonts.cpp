#include "qm_gui/fonts.h"

#include "font_builder.h"
#include "qm_gui/glyph_ranges.h"
#include "qmdev_gui_src.h"

const qm_gui_font_sources& qm_gui_default_font_sources() noexcept {
    static const qm_gui_font_sources sources = [] {
        qm_gui_font_sources s;
        s.cn = qmdev_gui_src_get_cn_font;
        s.tw = qmdev_gui_src_get_tw_font;
        s.jp = qmdev_gui_src_get_jp_font;
        s.kr = qmdev_gui_src_get_kr_font;
        s.fa_brands = qmdev_gui_src_get_fa_brands_400;
        s.fa_regular = qmdev_gui_src_get_fa_regular_400;
        s.fa_solid = qmdev_gui_src_get_fa_solid_900;
        return s;
    }();
    return sources;
}

namespace {

struct font_bytes {
    const unsigned char* data = nullptr;
    int32_t size = 0;
    bool usable() const { return data != nullptr && size > 0; }
};

font_bytes fetch(qm_gui_font_sources::getter get) {
    font_bytes b;
    if (get != nullptr) b.data = get(&b.size);
    if (b.data == nullptr) b.size = 0;
    return b;
}

// Adds a face whose bytes stay where they are. Dear ImGui 1.86 copies data it does not own
// when the font is added, so the face goes in as owned (no copy) and is marked not owned right
// away (the atlas never frees it).
ImFont* add_in_place(ImFontAtlas& atlas, const font_bytes& b, ImFontConfig cfg, const ImWchar* ranges) {
    cfg.FontDataOwnedByAtlas = true;
    ImFont* f =
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(b.data), b.size, cfg.SizePixels, &cfg, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return f;
}

// The automatic oversampling of later Dear ImGui versions, which 1.86 lacks (it takes 0 as
// zero): two horizontal samples for small unsnapped text, otherwise one.
void auto_oversample(ImFontConfig& cfg) {
    cfg.OversampleH = (cfg.SizePixels > 36.0f || cfg.PixelSnapH) ? 1 : 2;
    cfg.OversampleV = 1;
}

}  // namespace

qm_gui_main_face qm_gui_choose_main_face(qm_gui_language language,
                                         const qm_gui_font_sources& sources) noexcept {
    qm_gui_main_face m;
    m.ranges = qm_gui_glyph_ranges(language);
    font_bytes b;
    switch (language) {
    case qm_gui_lang_zh_cn:
        b = fetch(sources.cn);
        m.face = qm_gui_font_face::cn;
        break;
    case qm_gui_lang_zh_tw:
        b = fetch(sources.tw);
        m.face = qm_gui_font_face::tw;
        break;
    case qm_gui_lang_ko:
        b = fetch(sources.kr);
        m.face = qm_gui_font_face::kr;
        break;
    default: break;
    }
    // Chinese and Korean fall back to the Japanese face, keeping their own table.
    if (b.data == nullptr) {
        b = fetch(sources.jp);
        m.face = qm_gui_font_face::jp;
    }
    if (!b.usable()) return qm_gui_main_face{qm_gui_font_face::none, nullptr, 0, m.ranges};
    m.data = b.data;
    m.size = b.size;
    return m;
}

float qm_gui_font_size_pixels(int font_pixel_size, float ui_scale) noexcept {
    const float px = static_cast<float>(font_pixel_size) * ui_scale;
    // Dear ImGui 1.86 needs a positive size; a broken scale must not take the text away.
    return px > 0.0f ? px : 22.0f;
}

bool qm_gui_build_font_atlas(ImFontAtlas& atlas, const qm_gui_font_request& request,
                             const qm_gui_font_sources& sources) {
    atlas.Clear();
    atlas.FontBuilderIO = qm_imgui_font_builder();  // may be built beside the GUI thread's atlas

    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // the bytes belong to libQMDevGuiSrc (see add_in_place)
    cfg.GlyphOffset = ImVec2(0.0f, 0.0f);
    cfg.GlyphMinAdvanceX = 0.0f;
    cfg.FontBuilderFlags = 0;
    cfg.SizePixels = qm_gui_font_size_pixels(request.font_pixel_size, request.ui_scale);

    const qm_gui_main_face main = qm_gui_choose_main_face(request.language, sources);
    ImFont* font = nullptr;
    {
        ImFontConfig c = cfg;
        c.MergeMode = false;
        c.PixelSnapH = false;
        auto_oversample(c);
        if (main.data != nullptr) {
            font = add_in_place(atlas, font_bytes{main.data, main.size}, c, main.ranges);
        } else {
            font = atlas.AddFontDefault(&c);
        }
    }

    // The first source of a code point wins, so Brands is merged before Free Regular and Solid.
    const struct {
        qm_gui_font_sources::getter get;
        const ImWchar* ranges;
    } icons[] = {
        {sources.fa_brands, qm_gui_icon_ranges_brands},
        {sources.fa_regular, qm_gui_icon_ranges_free},
        {sources.fa_solid, qm_gui_icon_ranges_free},
    };
    for (const auto& icon : icons) {
        const font_bytes b = fetch(icon.get);
        if (!b.usable()) continue;
        ImFontConfig c = cfg;
        c.MergeMode = true;
        c.PixelSnapH = true;
        auto_oversample(c);
        add_in_place(atlas, b, c, icon.ranges);
    }

    if (font == nullptr) return false;
    return atlas.Build();
}
