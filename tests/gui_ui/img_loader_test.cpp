// Image loader: channel rules, sizes, one texture per loader, uploads and releases that must
// happen on the GUI thread, and the chrome's image cache.
#include <gtest/gtest.h>

#include <thread>

#include "gui_ui/chrome.h"
#include "gui_ui/images.h"
#include "gui_ui/img_loader.h"
#include "png_fixture.h"
#include "ui_fixture.h"

namespace {

// Tests the path of an image from PNG bytes through decoding to a texture and on to drawing and
// release. The PNGs are mostly made in memory from a formula, so the expected pixels can be
// computed again. The fixture's layer counts live textures, and the tests use that count to see
// when one is created or released. Two users of textures are covered: a loader that owns one
// texture, and a cache behind qm_gui_draw_embedded_image that is emptied by its own call.
struct img_loader_test : ::testing::Test, ui_fixture {};

// Each sample depends on column, row and channel, so swapped axes or channels change the result: x
// 2, y 1, channel 1 gives 32 + 4 + 64 = 100. For 16 bits that value becomes the high byte and 0x7F
// the low byte, so the reduction to 8 bits must give the same value back.
std::vector<unsigned char> pattern_png(int w, int h, int channels, int bits = 8) {
    return make_png(w, h, channels, bits, [bits](int x, int y, int c) -> unsigned {
        const unsigned v = static_cast<unsigned>((x * 16 + y * 4 + c * 64) & 0xFF);
        return bits == 16 ? (v << 8) | 0x7F : v;
    });
}

TEST_F(img_loader_test, channel_rules) {
    struct row {
        int channels;
        int bits;
        bool accepted;
    };
    const row rows[] = {{1, 8, false}, {2, 8, false}, {3, 8, true},
                        {4, 8, true},  {3, 16, true}, {1, 16, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.channels << " channels, " << r.bits << " bits");
        const auto png = pattern_png(5, 3, r.channels, r.bits);
        std::vector<unsigned char> rgba;
        int w = 0, h = 0;
        EXPECT_EQ(qm_gui_decode_rgba(png.data(), png.size(), &rgba, &w, &h), r.accepted);
        // The size is reported even for an image that is rejected for its channel count.
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        qm_gui_img_loader loader;
        EXPECT_EQ(loader.load_from_memory(png.data(), png.size()), r.accepted);
        EXPECT_EQ(loader.view != ImTextureID(), r.accepted);
        // The loader lives for one pass of the loop and its destructor frees the texture, also on
        // continue, so the count starts from 0 for the next row.
        EXPECT_EQ(layer().texture_count(), r.accepted ? 1u : 0u);
        if (!r.accepted) continue;
        ASSERT_EQ(rgba.size(), 5u * 3u * 4u);
        // Top row first; RGB widened with an opaque alpha; 16-bit samples reduced to 8 bits.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) {
                    const unsigned expect = (c == 3 && r.channels == 3)
                                                ? 255u
                                                : static_cast<unsigned>((x * 16 + y * 4 + c * 64) & 0xFF);
                    ASSERT_EQ(rgba[static_cast<size_t>((y * 5 + x) * 4 + c)], expect)
                        << x << "," << y << "," << c;
                }
    }
    EXPECT_EQ(layer().texture_count(), 0u) << "every loader released its texture";
}

TEST_F(img_loader_test, bad_data_fails_and_draws_no_item) {
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7};
    auto truncated = pattern_png(8, 8, 4);
    truncated.resize(truncated.size() / 2);
    qm_gui_img_loader loader;
    EXPECT_FALSE(loader.load_from_memory(junk, sizeof junk));
    EXPECT_FALSE(loader.load_from_memory(truncated.data(), truncated.size()));
    EXPECT_FALSE(loader.load_from_memory(nullptr, 0));
    EXPECT_EQ(layer().texture_count(), 0u);
    float before = 0, after = 0;
    frame([&] {
        before = ImGui::GetCursorPosY();
        // A loader without a texture ignores the requested 40 x 40 and leaves the cursor where it
        // was. qm_gui_draw_embedded_image behaves differently and keeps the space free.
        loader.draw_image(40, 40);
        after = ImGui::GetCursorPosY();
    });
    EXPECT_EQ(before, after);
}

TEST_F(img_loader_test, reload_keeps_one_texture_and_draw_sizes_follow_the_rule) {
    const auto a = pattern_png(12, 7, 4);
    const auto b = pattern_png(9, 4, 3);
    qm_gui_img_loader loader;
    ASSERT_TRUE(loader.load_from_memory(a.data(), a.size()));
    ASSERT_TRUE(loader.load_from_memory(b.data(), b.size()));
    EXPECT_EQ(layer().texture_count(), 1u);
    EXPECT_EQ(loader.width, 9);
    EXPECT_EQ(loader.height, 4);

    // Pairs of requested and resulting size. One side that is zero or negative discards both, so
    // -1 x 50 gives the image's own 9 x 4 and not 9 x 50.
    const ImVec2 cases[][2] = {{{0, 0}, {9, 4}}, {{-1, 50}, {9, 4}}, {{30, 20}, {30, 20}}};
    for (const auto& c : cases) {
        ImVec2 size;
        frame([&] {
            loader.draw_image(c[0].x, c[0].y);
            size = ImGui::GetItemRectSize();
        });
        EXPECT_EQ(size.x, c[1].x);
        EXPECT_EQ(size.y, c[1].y);
    }

    loader.release_texture();
    // The second call shows that releasing an already empty loader changes nothing.
    loader.release_texture();
    EXPECT_EQ(layer().texture_count(), 0u);
    // A failed reload leaves nothing behind either.
    ASSERT_TRUE(loader.load_from_memory(a.data(), a.size()));
    const unsigned char junk[] = {1, 2, 3};
    // The texture of the earlier successful load is gone as well: a failed load does not fall back
    // to the old image.
    EXPECT_FALSE(loader.load_from_memory(junk, sizeof junk));
    EXPECT_EQ(layer().texture_count(), 0u);
}

TEST_F(img_loader_test, loader_filled_and_dropped_off_the_gui_thread_touches_textures_only_on_it) {
    const auto png = pattern_png(6, 6, 4);
    auto loader = std::make_unique<qm_gui_img_loader>();
    bool ok = false;
    // join() runs before ok is read, so the flag needs no lock. The load itself succeeds on this
    // thread, while the texture has to wait for a draw on the GUI thread.
    std::thread([&] { ok = loader->load_from_memory(png.data(), png.size()); }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(layer().texture_count(), 0u) << "no texture made on the other thread";
    frame([&] { loader->draw_image(0, 0); });
    EXPECT_EQ(layer().texture_count(), 1u) << "uploaded on first draw";

    // Destroying the loader here leaves its texture alive until qm_gui_img_flush_releases() runs
    // on the GUI thread.
    std::thread([&] { loader.reset(); }).join();
    EXPECT_EQ(layer().texture_count(), 1u) << "not released on the other thread";
    qm_gui_img_flush_releases();
    EXPECT_EQ(layer().texture_count(), 0u);
}

TEST_F(img_loader_test, embedded_image_that_does_not_decode_leaves_space_of_its_size) {
    static const unsigned char grey[] = {0};  // address is the cache key
    static std::vector<unsigned char> grey_png = pattern_png(4, 4, 1);
    ImVec2 a, b, c;
    frame([&] {
        qm_gui_draw_embedded_image(grey_png.data(), grey_png.size(), 33, 21);
        // GetItemRectSize() reports the last item, so each size has to be read before the next
        // image is drawn.
        a = ImGui::GetItemRectSize();
        qm_gui_draw_embedded_image(nullptr, 0, 17, 5);
        b = ImGui::GetItemRectSize();
        qm_gui_draw_embedded_image(grey, sizeof grey, 10, 11);
        c = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(a.x, 33);
    EXPECT_EQ(a.y, 21);
    EXPECT_EQ(b.x, 17);
    EXPECT_EQ(b.y, 5);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 11);
    qm_gui_release_image_cache();
}

// Also catches an embedded image saved with one or two channels, since the decoder would reject
// it.
TEST_F(img_loader_test, every_embedded_image_decodes_at_its_stated_size) {
    struct row {
        const qm_gui_images::embedded_image* img;
        int w, h;
    };
    using namespace qm_gui_images;
    const row rows[] = {{&logo, 240, 84},
                        {&close_normal, 120, 92},
                        {&close_hovered, 120, 92},
                        {&maximize_normal, 120, 92},
                        {&maximize_hovered, 120, 92},
                        {&restore_normal, 60, 46},
                        {&restore_hovered, 60, 46},
                        {&minimize_normal, 120, 92},
                        {&minimize_hovered, 120, 92},
                        {&check_mark, 48, 48},
                        {&arrow_expanded, 48, 48},
                        {&arrow_collapsed, 48, 48},
                        {&default_app_icon, 80, 80},
                        {&splash, 640, 480},
                        {&sim_icon, 80, 80}};
    for (const row& r : rows) {
        std::vector<unsigned char> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(qm_gui_decode_rgba(r.img->bytes, r.img->size, &rgba, &w, &h));
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
    }
}

}  // namespace

namespace {

TEST_F(img_loader_test, handles_from_an_earlier_renderer_are_not_drawn_and_the_cache_reloads) {
    // Static because the cache uses the address of the bytes as its key, so they must stay in
    // place while an entry exists.
    static const std::vector<unsigned char> png = pattern_png(8, 8, 4);
    qm_gui_img_loader loader;
    ASSERT_TRUE(loader.load_from_memory(png.data(), png.size()));
    frame([&] { qm_gui_draw_embedded_image(png.data(), png.size(), 8, 8); });
    // One texture belongs to the loader and one to the cache; the same bytes are not shared
    // between them.
    EXPECT_EQ(layer().texture_count(), 2u);

    // A later GUI run: a new renderer becomes active.
    auto second = qm_window::make_headless_layer();
    second->create(qm_window::window_config{});
    qm_window::set_active_layer(second.get());
    EXPECT_EQ(loader.texture(), ImTextureID()) << "the old handle is dropped, not drawn";
    frame([&] { qm_gui_draw_embedded_image(png.data(), png.size(), 8, 8); });
    EXPECT_EQ(second->texture_count(), 1u) << "the cached image was loaded again on the new renderer";
    qm_gui_release_image_cache();
    EXPECT_EQ(second->texture_count(), 0u);
    // The active layer was set through a raw pointer, and second is destroyed at the end of this
    // test. The fixture's layer must be active again before that, as the loader's destructor runs
    // afterwards.
    qm_window::set_active_layer(&layer());
}

}  // namespace
