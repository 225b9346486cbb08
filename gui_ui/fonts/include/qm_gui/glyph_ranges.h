// Glyph range tables: inclusive (first, last) pairs of 16-bit code points in ascending order,
// ended by a single 0, as Dear ImGui's font atlas takes them.
#pragma once

#include <imgui.h>

#include "qm_gui/text.h"

// One table per language, generated from the texts each language shows.
extern const ImWchar qm_gui_glyph_ranges_en[];
extern const ImWchar qm_gui_glyph_ranges_vi[];
extern const ImWchar qm_gui_glyph_ranges_de[];
extern const ImWchar qm_gui_glyph_ranges_ru[];
extern const ImWchar qm_gui_glyph_ranges_fr[];
extern const ImWchar qm_gui_glyph_ranges_zh_cn[];
extern const ImWchar qm_gui_glyph_ranges_zh_tw[];
extern const ImWchar qm_gui_glyph_ranges_ko[];
extern const ImWchar qm_gui_glyph_ranges_ja[];

// Icon faces: Brands, and Free Regular / Free Solid.
extern const ImWchar qm_gui_icon_ranges_brands[];
extern const ImWchar qm_gui_icon_ranges_free[];

// The table of the language; the English table for values outside 0-8.
const ImWchar* qm_gui_glyph_ranges(qm_gui_language language) noexcept;
