// The real SDL window; needs an X display (scripts/with-display), skipped otherwise.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "qm_window/window_layer.h"
#include "qm_os/process.h"
#include "qm_os/environment.h"

namespace {

// Runs xdotool with the given arguments (no shell); false when it is missing or fails.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qm_os::spawn_options o;
    o.search_path = true;
    return qm_os::run_process(args, o).success();
}

TEST(SdlWindowCreate, FailureIsReportedWithoutAbort) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    qm_os::set_environment("DISPLAY", ":65000");  // no such server
    auto layer = qm_window::make_window_layer("sdl");
    std::string error;
    EXPECT_FALSE(layer->create(qm_window::window_config{}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(layer->created());
    EXPECT_FALSE(layer->init_imgui_backends());
    EXPECT_FALSE(layer->present(1));
    layer->destroy();
    if (old) qm_os::set_environment("DISPLAY", saved);
    else qm_os::unset_environment("DISPLAY");
}

using namespace std::chrono_literals;

// One window's life on the calling thread: create, draw a clear colour, read it back, destroy.
// Returns the red value read back, or -1.
int one_window_run(float red) {
    auto layer = qm_window::make_window_layer("sdl");
    qm_window::window_config cfg;
    cfg.title = "restart";
    cfg.client_width = 64;
    cfg.client_height = 48;
    if (!layer->create(cfg)) return -1;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    int value = -1;
    if (layer->init_imgui_backends()) {
        layer->pump_events();
        layer->begin_frame();
        ImGui::NewFrame();
        ImGui::Render();
        layer->render_draw_data(ImGui::GetDrawData(), ImVec4(red, 0, 0, 1));
        qm_window::pixel_image img;
        if (layer->read_back(img, 3)) value = img.pixels[0];
        layer->present(0);
        layer->shutdown_imgui_backends();
    }
    ImGui::DestroyContext(ctx);
    layer->destroy();
    return value;
}

// The host starts a fresh GUI thread, window and context after the previous run ended.
TEST(SdlWindowRestart, WindowsOnSuccessiveThreadsEachRender) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    const float reds[] = {1.0f, 0.0f, 0.5f};
    for (float red : reds) {
        int value = -2;
        std::thread([&] { value = one_window_run(red); }).join();
        EXPECT_NEAR(value, int(red * 255.0f + 0.5f), 2);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "each run shuts video down again";
    }
}

class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        ctx = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        layer = qm_window::make_window_layer("sdl");
        qm_window::window_config cfg;
        cfg.title = "window layer test";
        cfg.client_width = 320;
        cfg.client_height = 240;
        std::string error;
        ASSERT_TRUE(layer->create(cfg, &error)) << error;
        ASSERT_TRUE(layer->init_imgui_backends());
        ImGui::StyleColorsDark();
    }
    void TearDown() override {
        if (layer) {
            layer->shutdown_imgui_backends();
            layer->destroy();
        }
        if (ctx) ImGui::DestroyContext(ctx);
    }

    // One full frame; `draw` runs between NewFrame and Render. Returns the top-down RGB image.
    qm_window::pixel_image frame(const std::function<void()>& draw, ImVec4 clear = {0, 0, 0, 1}) {
        layer->pump_events();
        layer->begin_frame();
        ImGui::NewFrame();
        if (draw) draw();
        ImGui::Render();
        layer->render_draw_data(ImGui::GetDrawData(), clear);
        qm_window::pixel_image img;
        EXPECT_TRUE(layer->read_back(img, 3));
        qm_window::flip_rows(img);
        layer->present(0);
        return img;
    }

    // Pumps frames until `done` holds or about 3 s pass (window managers act asynchronously).
    bool pump_until(const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            frame(nullptr);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static void expect_rgb(const qm_window::pixel_image& img, int x, int y, int r, int g, int b) {
        ASSERT_LT(x, img.width);
        ASSERT_LT(y, img.height);
        const unsigned char* p = img.row(y) + x * img.bytes_per_pixel;
        EXPECT_NEAR(p[0], r, 2) << "at " << x << "," << y;
        EXPECT_NEAR(p[1], g, 2) << "at " << x << "," << y;
        EXPECT_NEAR(p[2], b, 2) << "at " << x << "," << y;
    }

    ImGuiContext* ctx = nullptr;
    std::unique_ptr<qm_window::window_layer> layer;
};

TEST_F(SdlWindow, ClearColourAndDrawnRectReadBackRedFirstTopDown) {
    int w = 0, h = 0;
    layer->client_size(&w, &h);
    const auto img = frame(
        [] {
            // A red square in the top-left corner shows both the channel order and the row order.
            ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(20, 20),
                                                          IM_COL32(255, 0, 0, 255));
        },
        ImVec4(0.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    ASSERT_EQ(img.pixels.size(), size_t(w) * h * 3);
    expect_rgb(img, 5, 5, 255, 0, 0);
    expect_rgb(img, 5, h - 5, 0, 0, 255);
    expect_rgb(img, w - 5, 5, 0, 0, 255);

    qm_window::pixel_image rgba;
    ASSERT_TRUE(layer->read_back(rgba, 4));
    EXPECT_EQ(rgba.row_pitch(), size_t(w) * 4);
    EXPECT_FALSE(layer->read_back(rgba, 2));
}

TEST_F(SdlWindow, KeyTappedWithinOneFrameIsSeenByTheUi) {
    // Two taps of one key queued before one pump, as a key typed twice between two frames:
    // the UI sees each press and each release in a frame of its own.
    SDL_Event ev{};
    ev.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
    ev.key.keysym.sym = SDLK_RETURN;
    for (int tap = 0; tap < 2; ++tap) {
        for (const Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            ev.type = type;
            ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            ASSERT_EQ(SDL_PushEvent(&ev), 1);
        }
    }
    const int enter = ImGui::GetIO().KeyMap[ImGuiKey_Enter];
    ASSERT_GE(enter, 0);
    for (int tap = 0; tap < 2; ++tap) {
        layer->pump_events();
        EXPECT_TRUE(ImGui::GetIO().KeysDown[enter]) << "press " << tap << " must last one frame";
        layer->pump_events();
        EXPECT_FALSE(ImGui::GetIO().KeysDown[enter]) << "release " << tap;
    }
}

TEST_F(SdlWindow, TexturesDrawTheirPixelsAndUpdateReplacesThem) {
    std::vector<unsigned char> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
    ImTextureID tex = layer->create_texture_rgba(green.data(), 8, 8);
    ASSERT_NE(tex, ImTextureID{});
    EXPECT_EQ(layer->texture_count(), 1u);
    auto draw = [&] { ImGui::GetForegroundDrawList()->AddImage(tex, ImVec2(40, 40), ImVec2(80, 80)); };
    expect_rgb(frame(draw), 60, 60, 0, 255, 0);

    // Update from a padded source (pitch 16 bytes for 2 pixels): only the first 8 of each row count.
    std::vector<unsigned char> padded(2 * 16, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            unsigned char* p = &padded[y * 16 + x * 4];
            p[0] = 255, p[1] = 255, p[2] = 0, p[3] = 255;
        }
    ASSERT_TRUE(layer->update_texture_rgba(tex, padded.data(), 2, 2, 16));
    expect_rgb(frame(draw), 60, 60, 255, 255, 0);

    layer->release_texture(tex);
    EXPECT_EQ(layer->texture_count(), 0u);
    EXPECT_FALSE(layer->update_texture_rgba(tex, padded.data(), 2, 2, 16));
}

TEST_F(SdlWindow, FontAtlasRebuildAfterFontChange) {
    ImGuiIO& io = ImGui::GetIO();
    frame([] { ImGui::Text("before"); });
    io.Fonts->Clear();
    ImFontConfig fc;
    fc.SizePixels = 30.0f;
    io.Fonts->AddFontDefault(&fc);
    ASSERT_TRUE(layer->rebuild_fonts_texture());
    EXPECT_NE(io.Fonts->TexID, ImTextureID{});
    // White text on black: some pixels near the text origin must light up with the new atlas.
    const auto img =
        frame([] { ImGui::GetForegroundDrawList()->AddText(ImVec2(10, 10), IM_COL32_WHITE, "MMMM"); });
    int lit = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 80; ++x) lit += img.row(y)[x * 3] > 128;
    EXPECT_GT(lit, 50);

    // The atlas goes up as coverage alone unless it was turned into RGBA already: both draw the
    // same picture (coloured text over a grey ground, a window with its frame and rounding).
    auto scene = [] {
        ImDrawList* d = ImGui::GetForegroundDrawList();
        d->AddRectFilled(ImVec2(0, 50), ImVec2(320, 120), IM_COL32(90, 90, 90, 255));
        d->AddText(ImVec2(10, 60), IM_COL32(255, 128, 0, 255), "Coverage 0123");
        d->AddText(ImVec2(10, 90), IM_COL32(40, 200, 255, 160), "translucent");
        ImGui::SetNextWindowPos(ImVec2(150, 130));
        ImGui::SetNextWindowSize(ImVec2(150, 90));
        ImGui::Begin("scene");
        ImGui::Text("window text");
        ImGui::End();
    };
    frame(scene);  // the window's first frame only sizes it
    const auto coverage_only = frame(scene);
    unsigned char* rgba = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&rgba, &w, &h);
    ASSERT_TRUE(layer->rebuild_fonts_texture());
    const auto from_rgba = frame(scene);
    EXPECT_TRUE(coverage_only.pixels == from_rgba.pixels);
}

TEST_F(SdlWindow, MaximiseRestoreMinimiseThroughTheWindowManager) {
    int w0 = 0, h0 = 0;
    layer->client_size(&w0, &h0);
    const auto work = layer->work_area();
    ASSERT_GT(work.w, 0);

    layer->maximize();
    ASSERT_TRUE(pump_until([&] { return layer->is_maximized(); })) << "no window manager?";
    int w = 0, h = 0;
    ASSERT_TRUE(pump_until([&] {
        layer->client_size(&w, &h);
        return w == work.w && h == work.h;
    })) << w
        << "x" << h << " vs work area " << work.w << "x" << work.h;
    EXPECT_TRUE(layer->has_pending_resize());

    layer->restore();
    ASSERT_TRUE(pump_until([&] { return !layer->is_maximized(); }));
    ASSERT_TRUE(pump_until([&] {
        layer->client_size(&w, &h);
        return w == w0 && h == h0;
    }));

    layer->minimize();
    ASSERT_TRUE(pump_until([&] { return layer->is_minimized(); }));
    layer->take_pending_resize(nullptr, nullptr);
    EXPECT_TRUE(layer->pump_events().skip_rendering());
    EXPECT_FALSE(layer->has_pending_resize()) << "minimising must not record a resize";
    layer->restore();
    ASSERT_TRUE(pump_until([&] { return !layer->is_minimized(); }));
    EXPECT_FALSE(layer->pump_events().skip_rendering());
}

TEST_F(SdlWindow, ResizeIsReportedAndMoveByShiftsThePosition) {
    layer->set_client_size(400, 300);
    int pw = 0, ph = 0;
    ASSERT_TRUE(pump_until([&] { return layer->take_pending_resize(&pw, &ph); }));
    EXPECT_EQ(pw, 400);
    EXPECT_EQ(ph, 300);

    layer->set_position(100, 100);
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(pump_until([&] {
        layer->position(&x0, &y0);
        return x0 == 100 && y0 == 100;
    }));
    layer->move_by(30, 20);
    int x = 0, y = 0;
    ASSERT_TRUE(pump_until([&] {
        layer->position(&x, &y);
        return x == 130 && y == 120;
    })) << x
        << "," << y;

    layer->request_close();
    EXPECT_TRUE(layer->pump_events().close_requested);
}

TEST_F(SdlWindow, PressInDragAreaMovesTheWindowAndOutsideReachesTheUi) {
    if (!xdotool({"version"})) GTEST_SKIP() << "xdotool not available";
    layer->set_drag_area({0, 0, 320, 40});
    // Tests running beside this one may put their windows over ours on the shared display, so
    // a try whose first press lands elsewhere starts again.
    bool moved = false;
    int x = 0, y = 0;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!moved && std::chrono::steady_clock::now() < give_up) {
        layer->set_position(100, 100);
        if (!pump_until([&] {
                layer->position(&x, &y);
                return x == 100 && y == 100;
            }))
            continue;
        layer->raise();
        for (int i = 0; i < 5; ++i) frame(nullptr);

        // Outside the drag area the press is the UI's.
        ASSERT_TRUE(xdotool({"mousemove", "150", "250", "mousedown", "1"}));
        bool ui_saw_press = false;
        for (int i = 0; i < 50 && !ui_saw_press; ++i) {
            frame(nullptr);
            ui_saw_press = ImGui::GetIO().MouseDown[0];
        }
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        for (int i = 0; i < 5; ++i) frame(nullptr);
        if (!ui_saw_press) continue;

        // Inside it the window manager moves the window with the pointer.
        ASSERT_TRUE(xdotool({"mousemove", "150", "110", "mousedown", "1"}));
        for (int i = 0; i < 10; ++i) frame(nullptr);
        ASSERT_TRUE(xdotool({"mousemove", "250", "160"}));
        for (int i = 0; i < 10; ++i) frame(nullptr);
        ASSERT_TRUE(xdotool({"mousemove", "350", "210"}));
        for (int i = 0; i < 10; ++i) frame(nullptr);
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        moved = pump_until([&] {
            layer->position(&x, &y);
            return x == 300 && y == 200;
        });
    }
    EXPECT_TRUE(moved) << "window at " << x << "," << y;
}

// Pointer moves injected the way remote desktops and xdotool do (XTEST) reach the UI: hover, a
// slider drag and a scrollbar drag, all driven by moves alone between one press and release.
TEST_F(SdlWindow, InjectedPointerMovesHoverAndDrag) {
    if (!xdotool({"version"})) GTEST_SKIP() << "xdotool not available";
    float value = 0.0f;
    float scroll = 0.0f;
    bool hovered = false;
    bool reset_scroll = false;
    ImRect button, slider, scrollbar;
    const auto ui = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(320, 240));
        ImGui::Begin("pointer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::Button("hover me", ImVec2(120, 30));
        hovered = ImGui::IsItemHovered();
        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::SetNextItemWidth(200);
        ImGui::SliderFloat("##slider", &value, 0.0f, 100.0f);
        slider = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::BeginChild("list", ImVec2(200, 120), true);
        for (int i = 0; i < 60; ++i) ImGui::Text("row %d", i);
        if (reset_scroll) ImGui::SetScrollY(0.0f);
        reset_scroll = false;
        scroll = ImGui::GetScrollY();
        // The child learns its content height at the end of its first frame; until then it
        // has no scrollbar to ask about.
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        if (w->ScrollbarY) scrollbar = ImGui::GetWindowScrollbarRect(w, ImGuiAxis_Y);
        ImGui::EndChild();
        ImGui::End();
    };
    // Screen position of a point of the client area.
    int wx = 0, wy = 0;
    const auto at = [&](float x, float y) {
        return std::vector<std::string>{"mousemove", std::to_string(wx + static_cast<int>(x)),
                                        std::to_string(wy + static_cast<int>(y))};
    };
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            frame(ui);
            std::this_thread::sleep_for(5ms);
        }
    };
    const auto move = [&](float x, float y) {
        EXPECT_TRUE(xdotool(at(x, y)));
        frames(8);
    };
    const auto button_do = [&](const char* what) {
        EXPECT_TRUE(xdotool({what, "1"}));
        frames(8);
    };
    // Other tests' windows may cover ours for a moment: a try that sees nothing starts again.
    bool hover_ok = false, slider_ok = false, scroll_ok = false;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!(hover_ok && slider_ok && scroll_ok) && std::chrono::steady_clock::now() < give_up) {
        layer->set_position(100, 100);
        if (!pump_until([&] {
                layer->position(&wx, &wy);
                return wx == 100 && wy == 100;
            }))
            continue;
        layer->raise();
        value = 0.0f;
        reset_scroll = true;
        frames(5);

        move(300, 10);
        const bool away = !hovered;
        move(button.GetCenter().x, button.GetCenter().y);
        hover_ok = away && hovered;

        // Slider: press at its left end, then moves only.
        move(slider.Min.x + 4, slider.GetCenter().y);
        button_do("mousedown");
        move(slider.Min.x + 60, slider.GetCenter().y);
        move(slider.Max.x - 4, slider.GetCenter().y);
        button_do("mouseup");
        slider_ok = value > 90.0f;

        // Scrollbar: grab the thumb at the top, move down.
        const float sx = scrollbar.GetCenter().x;
        move(sx, scrollbar.Min.y + 6);
        button_do("mousedown");
        move(sx, scrollbar.Min.y + 40);
        move(sx, scrollbar.Max.y - 2);
        button_do("mouseup");
        scroll_ok = scroll > 100.0f;
    }
    EXPECT_TRUE(hover_ok) << "hover did not follow the injected move";
    EXPECT_TRUE(slider_ok) << "slider at " << value;
    EXPECT_TRUE(scroll_ok) << "scrolled to " << scroll;
}

}  // namespace
