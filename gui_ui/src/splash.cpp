// One-frame start-up splash, shown while the fonts load.
#include <imgui.h>

#include <algorithm>

#include "gui_host/host.h"
#include "qm_os/sleep.h"
#include "gui_ui/chrome.h"
#include "gui_ui/images.h"
#include "gui_ui/img_loader.h"
#include "qm_window/window_layer.h"

// Sizes and centres the window, then loops until one frame has been drawn, termination is
// requested or the pump reports -1. Without a window it does nothing.
void qm_gui_show_startup_splash(qmdev_gui_host& host) {
    qm_window::window_layer* layer = host.window();
    if (layer == nullptr) return;
    constexpr int k_w = 640, k_h = 480;

    qm_gui_img_loader picture;  // a failed decode leaves the area black
    picture.load_from_memory(qm_gui_images::splash.bytes, qm_gui_images::splash.size);

    layer->set_client_size(k_w, k_h);
    const qm_window::int_rect wa = layer->work_area();
    // Centres within the work area: 1920 by 1040 at the origin puts the window at (640, 280).
    // Adding wa.x and wa.y keeps it right when that area starts elsewhere.
    layer->set_position(wa.x + (wa.w - k_w) / 2, wa.y + (wa.h - k_h) / 2);
    host.set_module_size(k_w, k_h);

    while (!host.terminate_requested()) {
        const int r = host.pump_messages();
        if (r == -1) break;
        // No frame is drawn for this result; the short sleep keeps the retry loop from spinning.
        if (r == -2) {
            qm_os::sleep_for_ms(10);
            continue;
        }
        host.new_frame();
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(vp->WorkSize, ImGuiCond_Always);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
        // This Dear ImGui has no docking, so there is no NoDocking flag to add.
        ImGui::Begin("qm_gui_startup_splash", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        // The clamp to zero keeps the picture's top left corner in view when the viewport is
        // smaller than the picture.
        ImGui::SetCursorPos(ImVec2(std::max(0.0f, (vp->WorkSize.x - k_w) * 0.5f),
                                   std::max(0.0f, (vp->WorkSize.y - k_h) * 0.5f)));
        if (picture.texture() != ImTextureID())
            picture.draw_image(static_cast<float>(k_w), static_cast<float>(k_h));
        else ImGui::Dummy(ImVec2(static_cast<float>(k_w), static_cast<float>(k_h)));
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        host.render_frame();  // presented: the fonts load behind a visible splash
        break;
    }
    // Has to come after render_frame, because until then the draw list refers to the picture by
    // its texture handle alone.
    picture.release_texture();
}
