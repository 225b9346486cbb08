// Headless layer: no window and no GPU. The client size is whatever create()/set_client_size
// said, frames are built and rendered to draw lists only, textures are dummy handles.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <unordered_set>

#include "layers.h"

namespace qm_window {
namespace {

// The font atlas gets a handle of its own that no texture ever receives.
constexpr std::uintptr_t font_atlas_handle = 1;

// Simulates a window in memory so the UI can run without a display. Window commands change the
// stored size, position and state under one mutex; pump_events() then reports what changed and
// clears those reports, while a new size stays pending until take_pending_resize() collects it.
// Commands from another thread also end a wait_events() in progress. The frame path fills ImGui's
// IO with size and time and draws nothing, and textures are just entries in a set of handles. The
// ImGui back ends need create() and a current ImGui context first.
class headless_layer final : public window_layer {
public:
    // Each side falls back by itself: (0, 900) gives a work area of 1280 x 900.
    headless_layer(int work_w, int work_h, float dpi)
        : work_{0, 0, work_w > 0 ? work_w : 1280, work_h > 0 ? work_h : 800}, dpi_(dpi) {}
    ~headless_layer() override { destroy(); }

    const char* name() const override { return "headless"; }

    bool create(const window_config& config, std::string* error) override {
        std::lock_guard lock(m_);
        if (created_) {
            if (error) *error = "window already created";
            return false;
        }
        // At least 1 x 1, then centred in the work area: 640 x 480 in 1280 x 800 lands at (320,
        // 160). A window larger than the work area gets a negative offset.
        width_ = std::max(1, config.client_width);
        height_ = std::max(1, config.client_height);
        x_ = work_.x + (work_.w - width_) / 2;
        y_ = work_.y + (work_.h - height_) / 2;
        title_ = config.title;
        created_ = true;
        minimized_ = maximized_ = false;
        close_requested_ = false;
        pending_w_ = pending_h_ = 0;
        return true;
    }

    void destroy() override {
        std::lock_guard lock(m_);
        // next_handle_ is not reset here, so a handle from before destroy() stays unknown after a
        // new create().
        textures_.clear();
        created_ = false;
    }

    bool created() const override {
        std::lock_guard lock(m_);
        return created_;
    }

    bool init_imgui_backends() override {
        // created() takes and releases m_ itself. The mutex is not recursive, so this check has to
        // come before the lock below.
        if (!created() || ImGui::GetCurrentContext() == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.BackendPlatformName = "qm_headless";
        io.BackendRendererName = "qm_headless";
        // Key indices are the ImGuiKey values themselves; the UI test driver goes through KeyMap.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        {
            std::lock_guard lock(m_);
            io.DisplaySize = ImVec2(float(width_), float(height_));
        }
        // Forgets the last frame's time, so the first begin_frame() uses 1/60 s and not the time
        // since some earlier session.
        last_frame_ = {};
        return rebuild_fonts_texture();
    }

    void shutdown_imgui_backends() override {
        if (ImGui::GetCurrentContext() == nullptr) return;
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->SetTexID(ImTextureID{});
        io.BackendPlatformName = nullptr;
        io.BackendRendererName = nullptr;
    }

    pump_result pump_events() override {
        std::lock_guard lock(m_);
        pump_result r;
        // Reading and clearing in one step reports each close request to one pump only.
        r.close_requested = close_requested_.exchange(false);
        r.resized = resized_flag_;
        resized_flag_ = false;
        r.minimized = minimized_;
        // A bare wake() ends a wait but does not count as an event, so woken_ is cleared below
        // without being reported.
        r.events = changed_ || r.close_requested;
        changed_ = woken_ = false;
        return r;
    }

    bool wait_events(int timeout_ms) override {
        std::unique_lock lock(m_);
        // The flags are tested before sleeping and left set, so a change made before the call
        // returns true at once, and so does every further wait until pump_events() clears them. A
        // timeout of 0 or less becomes 1 ms.
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 1),
                            [this] { return woken_ || changed_ || close_requested_.load(); });
    }

    void wake() override {
        {
            std::lock_guard lock(m_);
            // Set under the lock, so a waiter cannot test the flag, miss the change and then sleep
            // through the notification.
            woken_ = true;
        }
        cv_.notify_all();
    }

    void begin_frame() override {
        ImGuiIO& io = ImGui::GetIO();
        {
            std::lock_guard lock(m_);
            io.DisplaySize = ImVec2(float(width_), float(height_));
        }
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
        const auto now = std::chrono::steady_clock::now();
        // Used for the first frame after init_imgui_backends(), when there is no earlier time to
        // subtract.
        float dt = 1.0f / 60.0f;
        if (last_frame_.time_since_epoch().count() != 0)
            dt = std::chrono::duration<float>(now - last_frame_).count();
        // ImGui asserts on a zero DeltaTime, which two frames within one clock tick would give.
        io.DeltaTime = std::max(dt, 1e-6f);
        last_frame_ = now;
        // Fonts added since the last build leave the atlas unbuilt, and ImGui::NewFrame() needs a
        // built one.
        if (!io.Fonts->IsBuilt()) rebuild_fonts_texture();
    }

    void render_draw_data(ImDrawData*, const ImVec4&) override {}
    bool present(int) override { return false; }

    bool read_back(pixel_image& out, int) override {
        out = pixel_image{};
        return false;
    }

    bool has_pending_resize() const override {
        std::lock_guard lock(m_);
        return pending_w_ > 0 && pending_h_ > 0;
    }

    // The size is handed out once. Several resizes before this call collapse into the last one,
    // and pump_events() clears only its own resized flag, not this size.
    bool take_pending_resize(int* width, int* height) override {
        std::lock_guard lock(m_);
        if (pending_w_ <= 0 || pending_h_ <= 0) return false;
        if (width) *width = pending_w_;
        if (height) *height = pending_h_;
        pending_w_ = pending_h_ = 0;
        return true;
    }

    void client_size(int* width, int* height) const override {
        std::lock_guard lock(m_);
        if (width) *width = width_;
        if (height) *height = height_;
    }

    // A size that is not positive is ignored. An accepted one is marked pending even when it
    // equals the current size.
    void set_client_size(int width, int height) override {
        std::lock_guard lock(m_);
        if (width <= 0 || height <= 0) return;
        resize_to(width, height);
    }

    void position(int* x, int* y) const override {
        std::lock_guard lock(m_);
        if (x) *x = x_;
        if (y) *y = y_;
    }
    void set_position(int x, int y) override {
        std::lock_guard lock(m_);
        x_ = x;
        y_ = y;
    }
    // work_ and dpi_ are set by the constructor and not written again, so they are read without
    // the lock.
    int_rect work_area() const override { return work_; }
    float dpi() const override { return dpi_; }
    void set_title(const std::string& title) override {
        std::lock_guard lock(m_);
        title_ = title;
    }

    void minimize() override {
        std::lock_guard lock(m_);
        minimized_ = true;
        note_change_locked();
    }

    void maximize() override {
        std::lock_guard lock(m_);
        minimized_ = false;
        // Noted before the early return, because a maximized window that was minimized changes
        // state here too.
        note_change_locked();
        if (maximized_) return;
        // Saved only on the way from normal to maximized. A second maximize() would otherwise
        // overwrite the normal rectangle with the work area.
        restore_rect_ = {x_, y_, width_, height_};
        maximized_ = true;
        x_ = work_.x;
        y_ = work_.y;
        resize_to(work_.w, work_.h);
    }

    void restore() override {
        std::lock_guard lock(m_);
        note_change_locked();
        // One step at a time: a window maximized and then minimized comes back maximized, and it
        // takes a second restore() to reach restore_rect_.
        if (minimized_) {
            minimized_ = false;
            return;
        }
        if (!maximized_) return;
        maximized_ = false;
        x_ = restore_rect_.x;
        y_ = restore_rect_.y;
        resize_to(restore_rect_.w, restore_rect_.h);
    }

    bool is_maximized() const override {
        std::lock_guard lock(m_);
        return maximized_;
    }
    bool is_minimized() const override {
        std::lock_guard lock(m_);
        return minimized_;
    }
    void request_close() override {
        std::lock_guard lock(m_);
        close_requested_ = true;
        note_change_locked();
    }
    void move_by(int dx, int dy) override {
        std::lock_guard lock(m_);
        x_ += dx;
        y_ += dy;
    }
    void set_drag_area(const int_rect& r) override {
        std::lock_guard lock(m_);
        drag_ = r;
    }
    int_rect drag_area() const override {
        std::lock_guard lock(m_);
        return drag_;
    }
    void set_rounded_corners(bool on) override {
        std::lock_guard lock(m_);
        rounded_ = on;
    }
    bool rounded_corners() const override {
        std::lock_guard lock(m_);
        return rounded_;
    }

    ImTextureID create_texture_rgba(const unsigned char* rgba, int width, int height,
                                    int row_pitch) override {
        std::lock_guard lock(m_);
        // A row_pitch of 0 means tightly packed rows; otherwise it must cover a row, so a width of
        // 100 needs at least 400 bytes. The pixels are not read.
        if (!created_ || !rgba || width <= 0 || height <= 0 || (row_pitch != 0 && row_pitch < width * 4))
            return ImTextureID{};
        // The first handle is 0x1010, well clear of font_atlas_handle and of the null handle that
        // signals failure.
        next_handle_ += 0x10;
        textures_.insert(next_handle_);
        return reinterpret_cast<ImTextureID>(next_handle_);
    }

    bool update_texture_rgba(ImTextureID texture, const unsigned char* rgba, int width, int height,
                             int row_pitch) override {
        std::lock_guard lock(m_);
        if (!rgba || width <= 0 || height <= 0 || (row_pitch != 0 && row_pitch < width * 4)) return false;
        // Nothing is stored; success means only that the arguments are valid and the handle is
        // live.
        return textures_.count(reinterpret_cast<std::uintptr_t>(texture)) != 0;
    }

    void release_texture(ImTextureID texture) override {
        std::lock_guard lock(m_);
        textures_.erase(reinterpret_cast<std::uintptr_t>(texture));
    }

    std::size_t texture_count() const override {
        std::lock_guard lock(m_);
        return textures_.size();
    }

    bool rebuild_fonts_texture() override {
        if (ImGui::GetCurrentContext() == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // This call builds the atlas if needed, which is the real work here. The atlas owns the
        // pixels, so they are not freed.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(font_atlas_handle));
        return pixels != nullptr;
    }

private:
    // Callers hold m_. A change made from another thread ends a wait, as an OS event would.
    void note_change_locked() {
        changed_ = true;
        cv_.notify_all();
    }

    // Callers hold m_.
    void resize_to(int w, int h) {
        // Notifying before the fields are written is fine: a woken waiter must first get m_, which
        // the caller holds until the resize is complete.
        note_change_locked();
        width_ = w;
        height_ = h;
        pending_w_ = w;
        pending_h_ = h;
        resized_flag_ = true;
    }

    // Window state is locked so tests may drive the window commands from their own thread.
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool changed_ = false;  // a window change since the last pump
    bool woken_ = false;    // wake() since the last pump
    int_rect work_;
    float dpi_;
    bool created_ = false;
    int width_ = 640, height_ = 480;
    int x_ = 0, y_ = 0;
    int pending_w_ = 0, pending_h_ = 0;
    bool resized_flag_ = false;
    bool minimized_ = false, maximized_ = false, rounded_ = false;
    std::atomic<bool> close_requested_{false};
    int_rect restore_rect_{};
    int_rect drag_{};
    std::string title_;
    std::unordered_set<std::uintptr_t> textures_;
    std::uintptr_t next_handle_ = 0x1000;
    // A zero time means no frame has run yet. It is used outside m_, so init_imgui_backends() and
    // begin_frame() belong on one thread.
    std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace

std::unique_ptr<window_layer> make_headless_layer(int work_width, int work_height, float dpi) {
    return std::make_unique<headless_layer>(work_width, work_height, dpi);
}

}  // namespace qm_window
