/*
 * Maps a language to its glyph table and defines the icon tables.
 */
#include "qm_gui/glyph_ranges.h"

// One inclusive pair covers 0xE007 to 0xF8E8, 6370 code points; it lies wholly inside the free
// range below, so merge order decides which face supplies a shared icon.
const ImWchar qm_gui_icon_ranges_brands[] = {0xE007, 0xF8E8, 0};
const ImWchar qm_gui_icon_ranges_free[] = {0xE005, 0xF8FF, 0};

const ImWchar* qm_gui_glyph_ranges(qm_gui_language language) noexcept {
    switch (language) {
    case qm_gui_lang_en: return qm_gui_glyph_ranges_en;
    case qm_gui_lang_vi: return qm_gui_glyph_ranges_vi;
    case qm_gui_lang_de: return qm_gui_glyph_ranges_de;
    case qm_gui_lang_ru: return qm_gui_glyph_ranges_ru;
    case qm_gui_lang_fr: return qm_gui_glyph_ranges_fr;
    case qm_gui_lang_zh_cn: return qm_gui_glyph_ranges_zh_cn;
    case qm_gui_lang_zh_tw: return qm_gui_glyph_ranges_zh_tw;
    case qm_gui_lang_ko: return qm_gui_glyph_ranges_ko;
    case qm_gui_lang_ja: return qm_gui_glyph_ranges_ja;
    }
    return qm_gui_glyph_ranges_en;
}
