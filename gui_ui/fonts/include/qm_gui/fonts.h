// Building the font atlas from the fonts of libQMDevGuiSrc.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "qm_gui/text.h"

// Where the seven fonts come from: the getters of libQMDevGuiSrc, or stand-ins in tests.
struct qm_gui_font_sources {
    using getter = const unsigned char* (*)(int32_t* size);
    getter cn = nullptr;
    getter tw = nullptr;
    getter jp = nullptr;
    getter kr = nullptr;
    getter fa_brands = nullptr;
    getter fa_regular = nullptr;
    getter fa_solid = nullptr;
};

// The getters of libQMDevGuiSrc.
const qm_gui_font_sources& qm_gui_default_font_sources() noexcept;

enum class qm_gui_font_face : int { none, cn, tw, jp, kr };

// The main text face and glyph table for a language, after the fallbacks for a missing face.
struct qm_gui_main_face {
    qm_gui_font_face face = qm_gui_font_face::none;  // none: no usable bytes
    const unsigned char* data = nullptr;
    int32_t size = 0;
    const ImWchar* ranges = nullptr;
};
qm_gui_main_face qm_gui_choose_main_face(qm_gui_language language,
                                         const qm_gui_font_sources& sources) noexcept;

struct qm_gui_font_request {
    qm_gui_language language = qm_gui_lang_zh_cn;
    int font_pixel_size = 22;
    float ui_scale = 1.0f;
};

// Clears `atlas` and fills it for the request: the main face (or Dear ImGui's built-in font
// when it has no bytes) with the icon faces merged in. Returns true when the atlas was built;
// the caller then uploads the texture.
bool qm_gui_build_font_atlas(ImFontAtlas& atlas, const qm_gui_font_request& request,
                             const qm_gui_font_sources& sources = qm_gui_default_font_sources());

// Rasterisation size: font_pixel_size x ui_scale, or the default 22 when that is not positive.
float qm_gui_font_size_pixels(int font_pixel_size, float ui_scale) noexcept;
