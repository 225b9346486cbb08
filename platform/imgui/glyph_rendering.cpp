// The rectangle packer and TrueType rasteriser under Dear ImGui's font atlas builder (its own
// copies, taken out of imgui_draw.cpp by qm_imconfig.h), with one change: the atlas's glyphs are
// rendered on several threads. Each glyph goes into a rectangle of its own and reads the font
// only, so the atlas comes out byte for byte as on one thread; a CJK atlas is built in a
// fraction of the time.
#include "glyph_rendering.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#define STBRP_ASSERT(x) IM_ASSERT(x)
#define STBRP_SORT ImQsort
#define STB_RECT_PACK_IMPLEMENTATION
#include "imstb_rectpack.h"

#define STBTT_malloc(x, u) ((void)(u), IM_ALLOC(x))
#define STBTT_free(x, u) ((void)(u), IM_FREE(x))
#define STBTT_assert(x) IM_ASSERT(x)
#define STBTT_fmod(x, y) ImFmod(x, y)
#define STBTT_sqrt(x) ImSqrt(x)
#define STBTT_pow(x, y) ImPow(x, y)
#define STBTT_fabs(x) ImFabs(x)
#define STBTT_ifloor(x) ((int)ImFloorSigned(x))
#define STBTT_iceil(x) ((int)ImCeil(x))
#define STB_TRUETYPE_IMPLEMENTATION
// The rasteriser's own glyph loop keeps working on one thread, under another name.
#define stbtt_PackFontRangesRenderIntoRects render_glyphs_in_order
#include "imstb_truetype.h"
#undef stbtt_PackFontRangesRenderIntoRects

namespace {

// Glyphs per share of work: small enough to even out glyphs of different cost.
constexpr int k_block = 32;
// More threads bring little: the builder's own passes over the glyphs stay serial.
std::atomic<unsigned> g_most_threads{4};

struct glyph_block {
    int range;  // index into the caller's ranges
    int first;  // first glyph of the range in this block
    int count;
    int rect;  // index of the block's first rectangle
};

}  // namespace

void qm_imgui_set_glyph_threads(unsigned threads) { g_most_threads = std::max(1u, threads); }
unsigned qm_imgui_glyph_threads() { return g_most_threads; }

// Declared by the rasteriser's header, with C linkage.
extern "C" int stbtt_PackFontRangesRenderIntoRects(stbtt_pack_context* spc, const stbtt_fontinfo* info,
                                                   stbtt_pack_range* ranges, int num_ranges,
                                                   stbrp_rect* rects) {
    std::vector<glyph_block> blocks;
    int rect = 0;
    for (int i = 0; i < num_ranges; ++i) {
        for (int j = 0; j < ranges[i].num_chars; j += k_block)
            blocks.push_back({i, j, std::min(k_block, ranges[i].num_chars - j), rect + j});
        rect += ranges[i].num_chars;
    }
    const unsigned threads = std::min({std::max(1u, std::thread::hardware_concurrency()),
                                       g_most_threads.load(), static_cast<unsigned>(blocks.size())});
    if (threads <= 1) return render_glyphs_in_order(spc, info, ranges, num_ranges, rects);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> all_rendered{true};
    auto work = [&] {
        // The loop sets the context's oversampling while it runs: each thread has its own copy.
        stbtt_pack_context own = *spc;
        for (std::size_t b = next++; b < blocks.size(); b = next++) {
            const glyph_block& g = blocks[b];
            stbtt_pack_range part = ranges[g.range];
            part.num_chars = g.count;
            part.chardata_for_range += g.first;
            if (part.array_of_unicode_codepoints != nullptr) part.array_of_unicode_codepoints += g.first;
            else part.first_unicode_codepoint_in_range += g.first;
            if (!render_glyphs_in_order(&own, info, &part, 1, rects + g.rect)) all_rendered = false;
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the others take its share
        }
    }
    work();
    for (std::thread& h : helpers) h.join();
    return all_rendered ? 1 : 0;
}
