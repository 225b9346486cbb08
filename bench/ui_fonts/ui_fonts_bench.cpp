// Font atlas build time and texture size for each UI language, as it is built at start-up and
// after a language switch, with the glyphs rendered on several threads and on one (the texture
// upload itself is the window layer's and is not measured, the RGBA conversion it reads is).
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "glyph_rendering.h"
#include "qm_gui/fonts.h"
#include "spread.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so "0" or "abc" still means one run; with at
    // least one, the timing vectors are never empty.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Indexed by the numeric value of qm_gui_language, so the order must follow that enum and a
    // new language needs its entry here.
    const char* names[] = {
        "English", "Vietnamese", "German", "Russian", "French", "Simplified Chinese", "Traditional Chinese",
        "Korean",  "Japanese"};
    ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::printf("ui_fonts: %d runs per language, 22 px, scale 1.0\n", runs);
    // Read before the loop, which drops the count to 1 for its serial runs and puts this value
    // back.
    const unsigned threads = qm_imgui_glyph_threads();
    std::printf("glyphs rendered on up to %u threads; the last column on one\n", threads);
    std::printf("%-20s %9s %9s %9s %7s %11s %11s %11s\n", "language", "min ms", "median", "+rgba ms",
                "glyphs", "texture", "RGBA bytes", "one thread");
    double slowest = 0;
    for (int l = 0; l < qm_gui_language_count; ++l) {
        qm_gui_font_request r;
        r.language = static_cast<qm_gui_language>(l);
        std::vector<double> build_ms, rgba_ms;
        int w = 0, h = 0, glyphs = 0;
        for (int i = 0; i < runs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            if (!qm_gui_build_font_atlas(atlas, r)) {
                std::fprintf(stderr, "ui_fonts: atlas for %s did not build\n", names[l]);
                return 1;
            }
            build_ms.push_back(ms_since(t0));
            // The clock restarts so that the conversion is timed apart from the build. ImGui
            // converts on the first request and keeps the result, so each build gives one
            // conversion to time.
            t0 = std::chrono::steady_clock::now();
            unsigned char* px = nullptr;
            atlas.GetTexDataAsRGBA32(&px, &w, &h);
            rgba_ms.push_back(ms_since(t0));
            glyphs = atlas.Fonts[0]->Glyphs.Size;
        }
        std::vector<double> serial_ms;
        qm_imgui_set_glyph_threads(1);
        for (int i = 0; i < runs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            qm_gui_build_font_atlas(atlas, r);
            serial_ms.push_back(ms_since(t0));
        }
        // Without this the next language's main columns would also be measured on one thread.
        qm_imgui_set_glyph_threads(threads);
        const spread build = spread_of(build_ms);
        const double rgba = median_of(rgba_ms);
        // The serial runs stay out of this: medians of 120 ms build and 15 ms RGBA count as 135.
        slowest = std::max(slowest, build.median + rgba);
        char tex[32];
        std::snprintf(tex, sizeof tex, "%dx%d", w, h);
        // Four bytes per pixel; 4LL makes the whole product 64-bit, so 2048x1024 prints 8388608.
        std::printf("%-20s %9.1f %9.1f %9.1f %7d %11s %11lld %11.1f\n", names[l], build.low, build.median,
                    rgba, glyphs, tex, 4LL * w * h, median_of(serial_ms));
    }
    // The aim is only printed: a slower result still exits with 0, and only a failed build returns
    // 1.
    std::printf("slowest language (median build + RGBA): %.1f ms (aim: under 300 ms)\n", slowest);
    ImGui::DestroyContext();
    return 0;
}
