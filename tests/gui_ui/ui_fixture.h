#pragma once
// A private Dear ImGui context with the theme applied and a headless window layer for
// textures, driven one frame at a time with a scripted mouse.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_ui/img_loader.h"
#include "gui_ui/theme.h"
#include "headless_context.h"
#include "item_hooks.h"
#include "qm_window/window_layer.h"

class ui_fixture : public qm_imgui_hooks::item_listener {
public:
    ui_fixture() {
        layer_ = qm_window::make_headless_layer();
        qm_window::window_config cfg;
        layer_->create(cfg);
        qm_window::set_active_layer(layer_.get());
        ctx_ = qm_imgui_headless_context(ImVec2(1600, 1000));
        qm_gui_apply_theme();
        qm_imgui_hooks::set_listener(this);
        qm_imgui_hooks::enable_for(ctx_);
    }
    ~ui_fixture() override {
        qm_imgui_hooks::set_listener(nullptr);
        qm_gui_release_image_cache();  // as the host does before its context goes
        ImGui::DestroyContext(ctx_);
        qm_window::set_active_layer(nullptr);
        layer_->destroy();
    }

    // One frame: the body runs inside window "w" at (0, 0), 600 x 500 unless told.
    void frame(const std::function<void()>& body) { frame(body, ImVec2(600, 500), 0); }
    void frame(const std::function<void()>& body, ImVec2 size, ImGuiWindowFlags flags) {
        items_.clear();
        labels_.clear();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse_;
        io.MouseDown[0] = down_;
        io.MouseWheel = wheel_;
        wheel_ = 0.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | flags);
        body();
        ImGui::End();
        ImGui::Render();
    }

    void move(ImVec2 p) { mouse_ = p; }
    void press() { down_ = true; }
    void release() { down_ = false; }
    void wheel(float units) { wheel_ = units; }  // for the next frame

    // Runs `body` for a full click at p: hover, down, up. Returns what `pressed` reported on
    // each of those three frames (bit 0 hover frame, 1 down frame, 2 up frame).
    int click(ImVec2 p, const std::function<bool()>& body) {
        int seen = 0;
        move(p);
        frame([&] { seen |= body() ? 1 : 0; });
        press();
        frame([&] { seen |= body() ? 2 : 0; });
        release();
        frame([&] { seen |= body() ? 4 : 0; });
        return seen;
    }

    bool has_label(const std::string& label) const {
        for (const auto& l : labels_)
            if (l.second == label) return true;
        return false;
    }
    // Rectangle of the last frame's item with this label (false when there was none).
    bool rect_of(const std::string& label, ImRect* out) const {
        for (const auto& [id, l] : labels_) {
            if (l != label) continue;
            for (const auto& it : items_)
                if (it.id == id) {
                    *out = it.bb;
                    return true;
                }
        }
        return false;
    }
    size_t item_count() const { return items_.size(); }
    // Whether the item with this label was added while disabled.
    bool disabled(const std::string& label) const {
        for (const auto& [id, l] : labels_) {
            if (l != label) continue;
            for (const auto& it : items_)
                if (it.id == id) return it.disabled;
        }
        return false;
    }

    qm_window::window_layer& layer() { return *layer_; }

    void on_item_add(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) override {
        const ImGuiItemFlags f =
            ctx->LastItemData.ID == id ? ctx->LastItemData.InFlags : ctx->CurrentItemFlags;
        items_.push_back({bb, id, (f & ImGuiItemFlags_Disabled) != 0});
    }
    void on_item_info(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags) override {
        labels_.push_back({id, label != nullptr ? label : ""});
    }

private:
    struct item {
        ImRect bb;
        ImGuiID id;
        bool disabled;
    };
    std::unique_ptr<qm_window::window_layer> layer_;
    ImGuiContext* ctx_ = nullptr;
    ImVec2 mouse_{-1000, -1000};
    bool down_ = false;
    float wheel_ = 0.0f;
    std::vector<item> items_;
    std::vector<std::pair<ImGuiID, std::string>> labels_;
};
