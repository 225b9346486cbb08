#pragma once
// A private Dear ImGui context with the built-in font, run one frame at a time with a
// scripted mouse and keyboard: what the kits' tests draw into.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "headless_context.h"

class kit_frame {
public:
    kit_frame() : ctx_(qm_imgui_headless_context(ImVec2(1280, 900))) {}
    ~kit_frame() { ImGui::DestroyContext(ctx_); }
    kit_frame(const kit_frame&) = delete;
    kit_frame& operator=(const kit_frame&) = delete;

    // One frame; the body runs inside window "w" at (0, 0) of the given size.
    void frame(const std::function<void()>& body, ImVec2 size = ImVec2(800, 600)) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = left_down;
        io.MouseDown[1] = right_down;
        io.MouseWheel = wheel;
        io.KeyCtrl = ctrl;
        io.KeyAlt = alt;
        io.KeyShift = false;
        io.KeySuper = false;
        wheel = 0.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Hover, press and release at p, one frame each.
    void click(ImVec2 p, const std::function<void()>& body) {
        mouse = p;
        frame(body);
        left_down = true;
        frame(body);
        left_down = false;
        frame(body);
    }

    // Press at `from`, move to `to` over a few frames, release there.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& body, int steps = 4) {
        mouse = from;
        frame(body);
        left_down = true;
        frame(body);
        for (int i = 1; i <= steps; ++i) {
            mouse = from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps));
            frame(body);
        }
        left_down = false;
        frame(body);
    }

    ImGuiContext* context() const { return ctx_; }

    ImVec2 mouse{-100, -100};
    bool left_down = false;
    bool right_down = false;
    bool ctrl = false;
    bool alt = false;
    float wheel = 0.0f;

private:
    ImGuiContext* ctx_;
};
