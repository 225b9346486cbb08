// Start-up through the host on the headless window layer: exactly one splash frame with the
// picture, then the root window; the splash's texture does not outlive it.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "gui_ui/ui_hooks.h"
#include "item_hooks.h"
#include "qm_window/window_layer.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;

// Checks start-up from what was really rendered. The host runs on a headless window layer while a
// listener turns each finished frame into one record and appends it under a lock. The test polls
// copies until four records exist or ten seconds pass, shuts the host down, and only then judges
// frame 0 against the frames after it.
struct frame_record {
    bool splash = false;
    bool root = false;
    bool splash_image = false;  // the splash window drew a texture other than the font atlas
    size_t textures = 0;        // live textures of the window layer
    size_t drawn_textures = 0;  // distinct images drawn this frame (font atlas not counted)
};

class recorder final : public qm_imgui_hooks::frame_listener {
public:
    void before_new_frame(ImGuiContext*) override {}
    void after_render(ImGuiContext* ctx) override {
        frame_record r;
        ImGuiWindow* s = ImGui::FindWindowByName("qm_gui_startup_splash");
        ImGuiWindow* root = ImGui::FindWindowByName("da_radi root window");
        // ImGui keeps a window findable after it stops being submitted, so a non-null pointer is
        // not enough; the frame numbers must match for it to count as shown now.
        r.splash = s && s->LastFrameActive == ctx->FrameCount;
        r.root = root && root->LastFrameActive == ctx->FrameCount;
        if (r.splash) {
            const ImTextureID font = ImGui::GetIO().Fonts->TexID;
            // Text and plain shapes draw with the font atlas, so a non-empty command with another
            // texture means a picture. Empty commands put nothing on screen and are skipped.
            for (const ImDrawCmd& c : s->DrawList->CmdBuffer)
                if (c.ElemCount > 0 && c.TextureId != font) r.splash_image = true;
        }
        if (qm_window::window_layer* l = qm_window::active_layer()) r.textures = l->texture_count();
        std::vector<ImTextureID> seen;
        const ImDrawData* dd = ImGui::GetDrawData();
        // An image drawn twice counts once, so the result can be compared with the number of live
        // textures.
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawCmd& c : dd->CmdLists[i]->CmdBuffer)
                if (c.ElemCount > 0 && c.TextureId != ImGui::GetIO().Fonts->TexID &&
                    std::find(seen.begin(), seen.end(), c.TextureId) == seen.end())
                    seen.push_back(c.TextureId);
        r.drawn_textures = seen.size();
        std::lock_guard lk(m);
        frames.push_back(r);
    }
    // Returns a copy, so the caller can read it without the lock while frames are still being
    // added.
    std::vector<frame_record> snapshot() {
        std::lock_guard lk(m);
        return frames;
    }
    std::mutex m;
    std::vector<frame_record> frames;
};

TEST(startup_splash, one_frame_with_the_picture_then_the_root_window) {
    qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
    qm_gui_register_chrome_hooks();
    recorder rec;
    qm_imgui_hooks::set_frame_listener(&rec);
    qmdev_gui_host& host = qmdev_gui_host::instance();
    host.set_window_factory([] { return qm_window::make_headless_layer(1280, 800); });
    static char arg0[] = "splash_test";
    static char* argv[] = {arg0, nullptr};
    host.set_init_info(1, argv, nullptr);
    ASSERT_EQ(host.app_run("", nullptr), 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (rec.snapshot().size() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    host.request_terminate();
    host.terminate();
    // The listener is a local of this test, so it is unhooked before it goes out of scope.
    qm_imgui_hooks::set_frame_listener(nullptr);
    host.set_window_factory(nullptr);

    const auto frames = rec.snapshot();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_TRUE(frames[0].splash);
    EXPECT_FALSE(frames[0].root);
    EXPECT_TRUE(frames[0].splash_image) << "the splash picture decoded and was drawn";
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].splash) << i;
        EXPECT_TRUE(frames[i].root) << i;
    }
    EXPECT_EQ(frames[0].textures, 1u);
    // A splash texture still alive here would raise the live count above the drawn one: with three
    // root images, 4 against 3.
    EXPECT_EQ(frames[1].textures, frames[1].drawn_textures) << "only the root window's images are alive";
}

}  // namespace
