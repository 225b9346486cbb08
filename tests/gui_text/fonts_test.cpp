// The embedded fonts and the atlas built from them, headless (no window, no texture upload).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "glyph_rendering.h"
#include "qm_gui/atlas_preparation.h"
#include "qm_gui/fonts.h"
#include "qm_gui/glyph_ranges.h"
#include "qm_gui/text_demo.h"
#include "qm_gui/text_logger.h"
#include "qmdev_gui_src.h"

namespace {

// Texts shown whatever the language: the language popup and the demo window's greetings.
const char* const kShownEverywhere[] = {"English",
                                        "Tiếng Việt",
                                        "Deutsch",
                                        "Русский",
                                        "Français",
                                        "简体中文",
                                        "繁体中文",
                                        "한국어",
                                        "日本語",
                                        "你好，世界！",
                                        "你好，這樣的世界！",
                                        "안녕하세요, 세계!!",
                                        "こんにちは、世界！",
                                        "Xin chào, thế giới!",
                                        "Grüß Gott, Welt!",
                                        "Привет, мир!"};
// Icons the UI draws from the merged icon faces (check mark, demo window line).
const unsigned kIcons[] = {0xF00C, 0xF2B9, 0xF796, 0xF287};
const unsigned kBrandIcon = 0xF09B;  // only in Brands

// UTF-8 to code points; the texts are well-formed (the generator reads them as UTF-8).
std::vector<unsigned> code_points(const char* text) {
    std::vector<unsigned> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        int n = *s < 0x80 ? 1 : *s < 0xE0 ? 2 : *s < 0xF0 ? 3 : 4;
        unsigned c = n == 1 ? *s : *s & (0x3F >> (n - 1));
        for (int i = 1; i < n && s[i]; ++i) c = (c << 6) | (s[i] & 0x3F);
        out.push_back(c);
        s += n;
    }
    return out;
}

// What an atlas draws with: texture size, coverage bytes, and each glyph's place, texture
// coordinates and advance.
std::tuple<int, int, std::vector<unsigned char>, std::vector<float>> atlas_snapshot(ImFontAtlas& atlas) {
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&px, &w, &h);
    std::vector<float> glyphs;
    if (atlas.Fonts.Size > 0)
        for (const ImFontGlyph& g : atlas.Fonts[0]->Glyphs)
            glyphs.insert(glyphs.end(), {static_cast<float>(g.Codepoint), g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0,
                                         g.U1, g.V1, g.AdvanceX});
    return std::make_tuple(w, h, std::vector<unsigned char>(px, px + static_cast<size_t>(w) * h), glyphs);
}

std::vector<const qm_gui_text*> all_entries() {
    std::vector<const qm_gui_text*> v;
    for (unsigned i = 0; i < qm_gui_texts_count; ++i) v.push_back(&qm_gui_texts[i]);
    v.push_back(&qm_gui_text_demo_app_title);
    v.push_back(&qm_gui_text_gallery_app_title);
    return v;
}

class FontAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        atlas_ = ImGui::GetIO().Fonts;
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    bool build(int language, const qm_gui_font_sources& src = qm_gui_default_font_sources(), int px = 22,
               float scale = 1.0f) {
        qm_gui_font_request r;
        r.language = static_cast<qm_gui_language>(language);
        r.font_pixel_size = px;
        r.ui_scale = scale;
        return qm_gui_build_font_atlas(*atlas_, r, src);
    }
    ImFont* font() const { return atlas_->Fonts.Size > 0 ? atlas_->Fonts[0] : nullptr; }
    bool has(unsigned cp) const { return font()->FindGlyphNoFallback(static_cast<ImWchar>(cp)) != nullptr; }

    ImGuiContext* ctx_ = nullptr;
    ImFontAtlas* atlas_ = nullptr;
};

TEST(FontSource, GettersHandOutOpenTypeBytesAndLeaveANullSizeAlone) {
    const qm_gui_font_sources::getter getters[] = {
        qmdev_gui_src_get_cn_font,     qmdev_gui_src_get_tw_font,       qmdev_gui_src_get_jp_font,
        qmdev_gui_src_get_kr_font,     qmdev_gui_src_get_fa_brands_400, qmdev_gui_src_get_fa_regular_400,
        qmdev_gui_src_get_fa_solid_900};
    std::set<const unsigned char*> seen;
    for (auto get : getters) {
        int32_t size = -7;
        const unsigned char* p = get(&size);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(size, 10000);
        EXPECT_EQ(std::memcmp(p, "OTTO", 4), 0) << "CFF outlines expected";
        EXPECT_EQ(get(nullptr), p);  // nothing written, same address
        int32_t again = 0;
        EXPECT_EQ(get(&again), p);
        EXPECT_EQ(again, size);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(FontChoice, MainFaceAndTableByLanguage) {
    const auto& src = qm_gui_default_font_sources();
    using F = qm_gui_font_face;
    struct row {
        int language;
        F face;
        const ImWchar* ranges;
    } rows[] = {
        {0, F::jp, qm_gui_glyph_ranges_en},    {1, F::jp, qm_gui_glyph_ranges_vi},
        {2, F::jp, qm_gui_glyph_ranges_de},    {3, F::jp, qm_gui_glyph_ranges_ru},
        {4, F::jp, qm_gui_glyph_ranges_fr},    {5, F::cn, qm_gui_glyph_ranges_zh_cn},
        {6, F::tw, qm_gui_glyph_ranges_zh_tw}, {7, F::kr, qm_gui_glyph_ranges_ko},
        {8, F::jp, qm_gui_glyph_ranges_ja},    {9, F::jp, qm_gui_glyph_ranges_en},
        {-1, F::jp, qm_gui_glyph_ranges_en},
    };
    for (const auto& r : rows) {
        const qm_gui_main_face m = qm_gui_choose_main_face(static_cast<qm_gui_language>(r.language), src);
        EXPECT_EQ(m.face, r.face) << r.language;
        EXPECT_EQ(m.ranges, r.ranges) << r.language;
        EXPECT_NE(m.data, nullptr);
    }
    // Without their own face, Chinese and Korean use the Japanese one with their own table.
    qm_gui_font_sources no_cjk = src;
    no_cjk.cn = no_cjk.tw = no_cjk.kr = nullptr;
    for (auto [lang, table] : {std::pair{qm_gui_lang_zh_cn, qm_gui_glyph_ranges_zh_cn},
                               std::pair{qm_gui_lang_zh_tw, qm_gui_glyph_ranges_zh_tw},
                               std::pair{qm_gui_lang_ko, qm_gui_glyph_ranges_ko}}) {
        const qm_gui_main_face m = qm_gui_choose_main_face(lang, no_cjk);
        EXPECT_EQ(m.face, F::jp);
        EXPECT_EQ(m.ranges, table);
        EXPECT_EQ(m.data, qmdev_gui_src_get_jp_font(nullptr));
    }
}

TEST(GlyphRanges, TablesAreAscendingPairsEndedByZero) {
    for (int l = 0; l < qm_gui_language_count; ++l) {
        const ImWchar* r = qm_gui_glyph_ranges(static_cast<qm_gui_language>(l));
        EXPECT_EQ(r[0], 0x20);
        EXPECT_EQ(r[1], 0xFF) << "U+0020-U+00FF comes first";
        unsigned prev = 0;
        int n = 0;
        for (; r[0] != 0; r += 2, ++n) {
            EXPECT_LE(r[0], r[1]);
            EXPECT_GT(r[0], prev + 1) << "pairs are merged and ascending";
            prev = r[1];
        }
        EXPECT_GT(n, 1);
    }
    // German shows nothing beyond the characters every language has.
    const ImWchar* en = qm_gui_glyph_ranges_en;
    const ImWchar* de = qm_gui_glyph_ranges_de;
    for (; *en != 0 || *de != 0; ++en, ++de) ASSERT_EQ(*en, *de);
}

TEST_F(FontAtlasTest, EveryTextOfEveryLanguageHasItsGlyphs) {
    for (int l = 0; l < qm_gui_language_count; ++l) {
        const auto lang = static_cast<qm_gui_language>(l);
        ASSERT_TRUE(build(l)) << l;
        std::vector<const char*> texts(std::begin(kShownEverywhere), std::end(kShownEverywhere));
        for (const qm_gui_text* e : all_entries()) {
            texts.push_back(qm_gui_tr(e, lang));
            texts.push_back(qm_gui_tr_lower(e, lang));
        }
        std::string missing;
        for (const char* t : texts)
            for (unsigned cp : code_points(t))
                if (!has(cp)) missing += std::string(" '") + t + "'";
        EXPECT_EQ(missing, "") << "language " << l;
        for (unsigned icon : kIcons) EXPECT_TRUE(has(icon)) << "language " << l << " icon " << icon;

        // And they draw.
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        atlas_->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        for (int frame = 0; frame < 2; ++frame) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("texts");
            for (const char* t : texts) ImGui::TextUnformatted(t);
            ImGui::End();
            ImGui::Render();
        }
        EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    }
}

TEST_F(FontAtlasTest, GermanEnglishAndUnknownLanguagesGiveTheSameAtlas) {
    auto snapshot = [&](int lang) {
        EXPECT_TRUE(build(lang));
        return atlas_snapshot(*atlas_);
    };
    const auto en = snapshot(qm_gui_lang_en);
    EXPECT_EQ(snapshot(qm_gui_lang_de), en);
    EXPECT_EQ(snapshot(42), en);
}

TEST_F(FontAtlasTest, SwitchingLanguageReplacesTheAtlas) {
    const unsigned hangul = code_points(qm_gui_text_demo_monitoring.ko)[0];  // not shown in English
    ASSERT_TRUE(build(qm_gui_lang_ko));
    EXPECT_TRUE(has(hangul));
    EXPECT_EQ(atlas_->ConfigData[0].FontData, qmdev_gui_src_get_kr_font(nullptr));
    ASSERT_TRUE(build(qm_gui_lang_en));
    EXPECT_EQ(atlas_->Fonts.Size, 1);
    EXPECT_EQ(atlas_->ConfigData.Size, 4);  // main face and three icon faces
    EXPECT_EQ(atlas_->ConfigData[0].FontData, qmdev_gui_src_get_jp_font(nullptr));
    EXPECT_FALSE(has(hangul));
    EXPECT_TRUE(has(0xF00C));
}

TEST_F(FontAtlasTest, FontBytesAreUsedInPlaceAtTheRequestedSize) {
    ASSERT_TRUE(build(qm_gui_lang_zh_cn, qm_gui_default_font_sources(), 22, 1.5f));
    const void* expected[] = {qmdev_gui_src_get_cn_font(nullptr), qmdev_gui_src_get_fa_brands_400(nullptr),
                              qmdev_gui_src_get_fa_regular_400(nullptr),
                              qmdev_gui_src_get_fa_solid_900(nullptr)};
    ASSERT_EQ(atlas_->ConfigData.Size, 4);
    for (int i = 0; i < 4; ++i) {
        const ImFontConfig& c = atlas_->ConfigData[i];
        EXPECT_EQ(c.FontData, expected[i]) << i;
        EXPECT_FALSE(c.FontDataOwnedByAtlas) << i;
        EXPECT_FLOAT_EQ(c.SizePixels, 33.0f);
        EXPECT_EQ(c.MergeMode, i > 0);
        EXPECT_EQ(c.PixelSnapH, i > 0);
    }
    EXPECT_FLOAT_EQ(font()->FontSize, 33.0f);
    // A size that is not positive keeps the default instead of breaking the atlas.
    ASSERT_TRUE(build(qm_gui_lang_en, qm_gui_default_font_sources(), 22, 0.0f));
    EXPECT_FLOAT_EQ(font()->FontSize, 22.0f);
}

TEST_F(FontAtlasTest, MissingFacesFallBackOneByOne) {
    const qm_gui_font_sources all = qm_gui_default_font_sources();

    // No main face: the built-in font, with the icons still merged into it.
    qm_gui_font_sources no_main = all;
    no_main.jp = nullptr;
    ASSERT_TRUE(build(qm_gui_lang_en, no_main));
    EXPECT_TRUE(has('A'));
    EXPECT_TRUE(has(0xF00C));
    EXPECT_FALSE(has(0x4E2D));
    EXPECT_TRUE(atlas_->ConfigData[0].FontDataOwnedByAtlas) << "built-in font expected";

    // An empty main face counts as missing.
    qm_gui_font_sources empty_main = all;
    empty_main.kr = [](int32_t* size) -> const unsigned char* {
        static const unsigned char none[1] = {0};
        if (size) *size = 0;
        return none;
    };
    ASSERT_TRUE(build(qm_gui_lang_ko, empty_main));
    EXPECT_TRUE(atlas_->ConfigData[0].FontDataOwnedByAtlas);

    // No Korean face: the Japanese face with the Korean table; it has the Hangul that every
    // language shows, the rest falls back.
    qm_gui_font_sources no_kr = all;
    no_kr.kr = nullptr;
    ASSERT_TRUE(build(qm_gui_lang_ko, no_kr));
    EXPECT_EQ(atlas_->ConfigData[0].FontData, qmdev_gui_src_get_jp_font(nullptr));
    EXPECT_EQ(atlas_->ConfigData[0].GlyphRanges, qm_gui_glyph_ranges_ko);
    for (unsigned cp : code_points("한국어")) EXPECT_TRUE(has(cp));
    EXPECT_FALSE(has(code_points(qm_gui_text_demo_monitoring.ko)[0]));

    // A missing icon face skips that face only.
    qm_gui_font_sources no_brands = all;
    no_brands.fa_brands = nullptr;
    ASSERT_TRUE(build(qm_gui_lang_ja, no_brands));
    EXPECT_FALSE(has(kBrandIcon));
    EXPECT_TRUE(has(0xF00C));
    EXPECT_EQ(atlas_->ConfigData.Size, 3);
    ASSERT_TRUE(build(qm_gui_lang_ja, all));
    EXPECT_TRUE(has(kBrandIcon));

    qm_gui_font_sources no_icons = all;
    no_icons.fa_brands = no_icons.fa_regular = no_icons.fa_solid = nullptr;
    ASSERT_TRUE(build(qm_gui_lang_ja, no_icons));
    EXPECT_FALSE(has(0xF00C));
    EXPECT_TRUE(has(code_points("言語")[0]));
}

// The glyphs are rendered on several threads: the atlas is the same, byte for byte, as one
// whose glyphs were all rendered on one.
TEST_F(FontAtlasTest, GlyphsRenderedOnSeveralThreadsGiveTheSameAtlas) {
    const unsigned threads = qm_imgui_glyph_threads();
    for (int language : {qm_gui_lang_zh_tw, qm_gui_lang_en}) {
        qm_imgui_set_glyph_threads(1);
        ASSERT_TRUE(build(language));
        const auto one = atlas_snapshot(*atlas_);
        qm_imgui_set_glyph_threads(4);
        ASSERT_TRUE(build(language));
        EXPECT_TRUE(atlas_snapshot(*atlas_) == one) << "language " << language;
    }
    qm_imgui_set_glyph_threads(threads);
}

// Built on another thread while this one allocates through its own context: the same atlas as
// one built here, handed over once, and only for the request it was started for.
TEST_F(FontAtlasTest, PreparedAtlasMatchesOneBuiltInPlace) {
    qm_gui_font_request cn;
    qm_gui_atlas_preparation prepared;
    prepared.start(cn);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(build(qm_gui_lang_ko));
    ImFontAtlas* atlas = prepared.take(cn);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(prepared.take(cn), nullptr) << "handed over once";
    ASSERT_TRUE(build(qm_gui_lang_zh_cn));
    EXPECT_EQ(atlas_snapshot(*atlas), atlas_snapshot(*atlas_));

    // The context owns it from here and frees it with itself.
    ASSERT_TRUE(qm_gui_install_font_atlas(atlas));
    EXPECT_EQ(ImGui::GetIO().Fonts, atlas);
    atlas_ = atlas;

    // The language or the size changed before it was taken: nothing is handed over.
    qm_gui_font_request ko = cn;
    ko.language = qm_gui_lang_ko;
    prepared.start(cn);
    EXPECT_EQ(prepared.take(ko), nullptr);
    qm_gui_font_request bigger = cn;
    bigger.ui_scale = 1.5f;
    prepared.start(cn);
    EXPECT_EQ(prepared.take(bigger), nullptr);
    // A start that is never taken is dropped (the next start, or the owner's end, waits for it).
    prepared.start(ko);
    prepared.start(ko);
    prepared.discard();
    EXPECT_EQ(prepared.take(ko), nullptr);

    // A context whose atlas belongs to someone else keeps it.
    ImFontAtlas shared;
    ImGuiContext* other = ImGui::CreateContext(&shared);
    ImGui::SetCurrentContext(other);
    prepared.start(ko);
    ImFontAtlas* unused = prepared.take(ko);
    ASSERT_NE(unused, nullptr);
    EXPECT_FALSE(qm_gui_install_font_atlas(unused));
    EXPECT_EQ(ImGui::GetIO().Fonts, &shared);
    IM_DELETE(unused);
    ImGui::DestroyContext(other);
    ImGui::SetCurrentContext(ctx_);
}

}  // namespace
