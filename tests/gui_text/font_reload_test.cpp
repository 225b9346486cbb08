// The host's frame loop with the real font step: the atlas follows the language popup from
// the frame after a switch, once per frame however many switches came before it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "gui_host/host.h"
#include "qm_gui/font_hooks.h"
#include "qm_gui/fonts.h"
#include "qm_gui/glyph_ranges.h"
#include "qmdev_gui.h"
#include "qmdev_gui_src.h"
#include "qm_os/environment.h"

using namespace std::chrono_literals;

namespace {

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// Watches, from inside each frame, which face and table the atlas was built with, and
// switches the language there as the language popup does.
struct atlas_probe : gui_host_ui_hooks {
    std::atomic<int> loads{0};
    std::atomic<int> frames{0};
    std::atomic<const void*> face{nullptr};
    std::atomic<const ImWchar*> ranges{nullptr};
    std::atomic<int> switch_to[2] = {-1, -1};  // applied in one frame, in this order
    std::atomic<int> switch_frame{-1};
    std::atomic<const void*> face_in_switch_frame{nullptr};
    std::atomic<const ImWchar*> first_frame_ranges{nullptr};  // of the first frame after a start

    void load_fonts(qmdev_gui_host&) override { loads++; }
    void draw_root_window(qmdev_gui_host& host) override {
        const ImFontAtlas* a = ImGui::GetIO().Fonts;
        face = a->ConfigData.Size > 0 ? a->ConfigData[0].FontData : nullptr;
        ranges = a->ConfigData.Size > 0 ? a->ConfigData[0].GlyphRanges : nullptr;
        if (first_frame_ranges.load() == nullptr) first_frame_ranges = ranges.load();
        const int first = switch_to[0].exchange(-1);
        if (first >= 0) {
            host.set_module_language(static_cast<qm_gui_language>(first));
            const int second = switch_to[1].exchange(-1);
            if (second >= 0) host.set_module_language(static_cast<qm_gui_language>(second));
            face_in_switch_frame = face.load();
            switch_frame = frames.load();
        }
        frames++;
    }
} g_probe;
// The font step first, as the library registers it, then the probe.
const bool k_probe = (qm_gui_register_font_hooks(), gui_host_register_ui_hooks(&g_probe), true);

class FontReload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
        std::filesystem::remove("imgui.ini");  // a fresh start: no language kept from a run before
    }
    void TearDown() override {
        qmdev_gui_request_terminate();
        wait_for([] {
            int c = 0;
            qmdev_gui_is_closed(&c);
            return c == 1;
        });
        qmdev_gui_terminate();
    }

    bool shows(const void* face, const ImWchar* ranges) {
        return wait_for([&] { return g_probe.face.load() == face && g_probe.ranges.load() == ranges; });
    }
    // Switches in one frame and waits until the frame after it has been drawn.
    void switch_languages(int first, int second = -1) {
        g_probe.switch_frame = -1;
        g_probe.switch_to[1] = second;
        g_probe.switch_to[0] = first;
        ASSERT_TRUE(wait_for([] {
            const int f = g_probe.switch_frame.load();
            return f >= 0 && g_probe.frames.load() > f + 1;
        }));
    }
};

TEST_F(FontReload, AtlasFollowsTheLanguageFromTheNextFrame) {
    g_probe.first_frame_ranges = nullptr;
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    // A fresh start speaks Simplified Chinese, from its first frame on.
    ASSERT_TRUE(shows(qmdev_gui_src_get_cn_font(nullptr), qm_gui_glyph_ranges_zh_cn));
    EXPECT_EQ(g_probe.first_frame_ranges.load(), qm_gui_glyph_ranges_zh_cn);
    EXPECT_EQ(g_probe.loads.load(), 1);

    switch_languages(qm_gui_lang_en);
    EXPECT_EQ(g_probe.face_in_switch_frame.load(), qmdev_gui_src_get_cn_font(nullptr))
        << "the switching frame keeps the old atlas";
    EXPECT_TRUE(shows(qmdev_gui_src_get_jp_font(nullptr), qm_gui_glyph_ranges_en));
    EXPECT_EQ(g_probe.loads.load(), 2);

    switch_languages(qm_gui_lang_ko);
    EXPECT_TRUE(shows(qmdev_gui_src_get_kr_font(nullptr), qm_gui_glyph_ranges_ko));
    EXPECT_EQ(g_probe.loads.load(), 3);

    // Two switches between frames: one rebuild, with the last choice.
    switch_languages(qm_gui_lang_ja, qm_gui_lang_en);
    EXPECT_TRUE(shows(qmdev_gui_src_get_jp_font(nullptr), qm_gui_glyph_ranges_en));
    EXPECT_EQ(g_probe.loads.load(), 4);

    // No switch, no rebuild.
    const int frames = g_probe.frames.load();
    ASSERT_TRUE(wait_for([&] { return g_probe.frames.load() > frames + 5; }));
    EXPECT_EQ(g_probe.loads.load(), 4);
}

// The layout file brings back the last language; the atlas built while the window is made is
// that language's, so the first frame of the next start already has its glyphs.
TEST_F(FontReload, RestartBuildsTheKeptLanguageBeforeTheFirstFrame) {
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    switch_languages(qm_gui_lang_ko);
    ASSERT_TRUE(shows(qmdev_gui_src_get_kr_font(nullptr), qm_gui_glyph_ranges_ko));
    TearDown();

    const int loads = g_probe.loads.load();
    g_probe.first_frame_ranges = nullptr;
    ASSERT_EQ(qmdev_gui_app_run("", nullptr), 0);
    ASSERT_TRUE(wait_for([] { return g_probe.first_frame_ranges.load() != nullptr; }));
    EXPECT_EQ(g_probe.first_frame_ranges.load(), qm_gui_glyph_ranges_ko);
    EXPECT_EQ(g_probe.loads.load(), loads + 1);
    std::filesystem::remove("imgui.ini");
}

}  // namespace
