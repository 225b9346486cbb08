/*
 * Exercises the window layer through its headless implementation, so no display is needed,
 * together with the factory that picks an implementation, the row flip of a pixel image and the
 * per-thread record of the active layer. The HeadlessLayer fixture brings up an ImGui context,
 * then the layer, then the ImGui backends, and takes them down in reverse. Its frame() drives one
 * complete ImGui frame through the layer. Results are then read partly from the layer and partly
 * from ImGui's global IO and draw data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "qm_window/window_layer.h"
#include "qm_os/environment.h"

namespace {

using qm_window::window_layer;

// The member initializer creates the context before the constructor body runs, so GetIO() has a
// context to work on. A null IniFilename keeps ImGui from loading or saving window settings on
// disk, which would carry state from one run to the next.
struct imgui_context {
    ImGuiContext* ctx = ImGui::CreateContext();
    imgui_context() { ImGui::GetIO().IniFilename = nullptr; }
    ~imgui_context() { ImGui::DestroyContext(ctx); }
};

class env_guard {
public:
    // Copies the old value, because the pointer from getenv may become invalid once the
    // environment changes. The name stays a bare pointer, so it must outlive the guard, as a
    // string literal does.
    explicit env_guard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    }
    ~env_guard() {
        // had_ separates a variable set to an empty string from an unset one; old_ is empty in
        // both cases.
        if (had_) qm_os::set_environment(name_, old_);
        else qm_os::unset_environment(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(WindowFactory, ChoosesImplementationByArgumentThenEnvironment) {
    env_guard guard("QMDEV_GUI_PLATFORM");
    struct row {
        const char* env;
        const char* arg;
        const char* expected;
    };
    // A non-empty argument wins, so headless with argument sdl gives sdl. A null or empty argument
    // falls back to the environment, where the match is case-sensitive and an unknown value gives
    // sdl.
    const row rows[] = {
        {nullptr, nullptr, "sdl"},         {"", nullptr, "sdl"},         {"headless", nullptr, "headless"},
        {"HEADLESS", nullptr, "sdl"},      {"vulkan", nullptr, "sdl"},   {"headless", "sdl", "sdl"},
        {nullptr, "headless", "headless"}, {"headless", "", "headless"},
    };
    for (const row& r : rows) {
        if (r.env) qm_os::set_environment("QMDEV_GUI_PLATFORM", r.env);
        else qm_os::unset_environment("QMDEV_GUI_PLATFORM");
        auto layer = qm_window::make_window_layer(r.arg);
        ASSERT_NE(layer, nullptr);
        EXPECT_STREQ(layer->name(), r.expected)
            << "env=" << (r.env ? r.env : "(unset)") << " arg=" << (r.arg ? r.arg : "(null)");
    }
}

TEST(PixelImage, FlipRowsReversesRowOrderAndTogglesOrientation) {
    qm_window::pixel_image img;
    img.width = 2;
    img.height = 3;
    img.bytes_per_pixel = 3;
    // Row y holds y*10 to y*10+5, so after one flip row 0 must start with 20 while the middle row
    // keeps its 10.
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 6; ++i) img.pixels.push_back(static_cast<unsigned char>(y * 10 + i));
    qm_window::flip_rows(img);
    EXPECT_FALSE(img.bottom_up);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(img.row(y)[i], (2 - y) * 10 + i);
    qm_window::flip_rows(img);
    EXPECT_TRUE(img.bottom_up);
    EXPECT_EQ(img.row(0)[0], 0);
}

class HeadlessLayer : public ::testing::Test {
protected:
    void SetUp() override {
        layer = qm_window::make_headless_layer();
        qm_window::window_config cfg;
        cfg.title = "t";
        cfg.client_width = 640;
        cfg.client_height = 480;
        ASSERT_TRUE(layer->create(cfg));
        ASSERT_TRUE(layer->init_imgui_backends());
    }
    // Runs before the fixture's members are destroyed, so the backends still find their ImGui
    // context.
    void TearDown() override {
        layer->shutdown_imgui_backends();
        layer->destroy();
    }
    // begin_frame() goes first because NewFrame() needs the display size and time step in the IO.
    // A button without Begin() lands in ImGui's fallback window, which gives the draw data its
    // vertices.
    void frame() {
        layer->begin_frame();
        ImGui::NewFrame();
        ImGui::Button("x");
        ImGui::Render();
        layer->render_draw_data(ImGui::GetDrawData(), ImVec4(1, 1, 1, 1));
    }
    // Declared before layer so that it is destroyed after it.
    imgui_context ctx;
    std::unique_ptr<window_layer> layer;
};

TEST_F(HeadlessLayer, FramesRunWithoutWindowAndHaveNoPixels) {
    EXPECT_NE(ImGui::GetIO().Fonts->TexID, ImTextureID{});
    frame();
    frame();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640.0f);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 480.0f);
    EXPECT_GT(ImGui::GetIO().DeltaTime, 0.0f);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_FALSE(layer->present(1));
    qm_window::pixel_image img;
    // A stale width shows that a refused read_back also resets the image.
    img.width = 5;
    EXPECT_FALSE(layer->read_back(img));
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(img.width, 0);
    EXPECT_FALSE(layer->create(qm_window::window_config{})) << "second create must be refused";
}

TEST_F(HeadlessLayer, FontAtlasRebuildsAfterFontChange) {
    ImGuiIO& io = ImGui::GetIO();
    // Clearing and adding a font leaves the atlas unbuilt, and NewFrame() requires a built one, so
    // the rebuild must precede frame().
    io.Fonts->Clear();
    ImFontConfig fc;
    fc.SizePixels = 26.0f;
    io.Fonts->AddFontDefault(&fc);
    EXPECT_FALSE(io.Fonts->IsBuilt());
    ASSERT_TRUE(layer->rebuild_fonts_texture());
    EXPECT_TRUE(io.Fonts->IsBuilt());
    EXPECT_NE(io.Fonts->TexID, ImTextureID{});
    frame();
}

TEST_F(HeadlessLayer, TexturesAreDistinctHandlesAndInvalidInputIsRefused) {
    const std::vector<unsigned char> px(4 * 4 * 4, 255);
    // Seeded with the font texture, so a new handle equal to it fails the insert as well.
    std::set<ImTextureID> seen{ImGui::GetIO().Fonts->TexID};
    std::vector<ImTextureID> made;
    for (int i = 0; i < 3; ++i) {
        ImTextureID t = layer->create_texture_rgba(px.data(), 4, 4);
        ASSERT_NE(t, ImTextureID{});
        EXPECT_TRUE(seen.insert(t).second);
        made.push_back(t);
    }
    EXPECT_EQ(layer->texture_count(), 3u);
    // The pitch may exceed the row: 2 pixels take 8 bytes, and the next row starts at byte 16.
    EXPECT_TRUE(layer->update_texture_rgba(made[0], px.data(), 2, 2, 16));
    EXPECT_EQ(layer->create_texture_rgba(nullptr, 4, 4), ImTextureID{});
    EXPECT_EQ(layer->create_texture_rgba(px.data(), 0, 4), ImTextureID{});
    EXPECT_EQ(layer->create_texture_rgba(px.data(), 4, 4, 8), ImTextureID{}) << "pitch < width*4";
    // Releasing a handle twice, or a null one, must change nothing: three textures less one leaves
    // 2.
    layer->release_texture(made[1]);
    layer->release_texture(made[1]);
    layer->release_texture(ImTextureID{});
    EXPECT_EQ(layer->texture_count(), 2u);
    EXPECT_FALSE(layer->update_texture_rgba(made[1], px.data(), 4, 4));
}

TEST_F(HeadlessLayer, WindowCommandsAndPendingResize) {
    EXPECT_EQ(layer->work_area().w, 1280);
    EXPECT_EQ(layer->work_area().h, 800);
    EXPECT_FALSE(layer->has_pending_resize());

    layer->set_client_size(1024, 700);
    auto r = layer->pump_events();
    EXPECT_TRUE(r.resized);
    int w = 0, h = 0;
    ASSERT_TRUE(layer->take_pending_resize(&w, &h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 700);
    EXPECT_FALSE(layer->take_pending_resize(&w, &h)) << "handed over once";

    layer->maximize();
    EXPECT_TRUE(layer->is_maximized());
    // Maximizing takes the work area's size, and restore() must bring back the earlier 1024 width.
    layer->client_size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    layer->restore();
    EXPECT_FALSE(layer->is_maximized());
    layer->client_size(&w, &h);
    EXPECT_EQ(w, 1024);

    layer->minimize();
    EXPECT_TRUE(layer->pump_events().skip_rendering());
    layer->restore();
    EXPECT_FALSE(layer->pump_events().skip_rendering());
    EXPECT_FALSE(layer->is_maximized()) << "restoring from minimised keeps the normal size";

    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    layer->position(&x0, &y0);
    layer->move_by(15, -7);
    layer->position(&x1, &y1);
    EXPECT_EQ(x1 - x0, 15);
    EXPECT_EQ(y1 - y0, -7);

    EXPECT_FALSE(layer->pump_events().close_requested);
    layer->request_close();
    EXPECT_TRUE(layer->pump_events().close_requested);
    EXPECT_FALSE(layer->pump_events().close_requested) << "reported once";
}

TEST(HeadlessLayerConfig, WorkAreaAndDpiAreSettable) {
    auto layer = qm_window::make_headless_layer(1024, 700, 144.0f);
    EXPECT_EQ(layer->work_area().w, 1024);
    EXPECT_EQ(layer->work_area().h, 700);
    EXPECT_EQ(layer->dpi(), 144.0f);
}

TEST(ActiveLayer, KnownOnlyOnTheThreadThatSetIt) {
    auto layer = qm_window::make_headless_layer();
    EXPECT_FALSE(qm_window::on_gui_thread());
    qm_window::set_active_layer(layer.get());
    EXPECT_EQ(qm_window::active_layer(), layer.get());
    EXPECT_TRUE(qm_window::on_gui_thread());
    // Starts true so that the check passes just when the thread has stored false; join() makes the
    // read safe from a race.
    bool other = true;
    std::thread([&] { other = qm_window::on_gui_thread(); }).join();
    EXPECT_FALSE(other);
    // Unregisters the raw pointer while the layer is still alive.
    qm_window::set_active_layer(nullptr);
    EXPECT_FALSE(qm_window::on_gui_thread());
}

}  // namespace
