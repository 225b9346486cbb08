/*
 * Wraps a headless window layer so that a test can see from outside what its user does to the
 * window. Nearly all calls go straight to the inner layer; create and present also note their
 * arguments in a shared record, and read_back makes its own picture instead of forwarding. The
 * record is held by shared_ptr, so a test that keeps a copy can read it after the layer is gone.
 * Its mutex guards the string and the vectors, and the two numbers are atomics, so one thread may
 * inspect it while another drives the layer.
 */
#pragma once
// A window layer for tests: the headless layer underneath, with the window title recorded and
// a read-back that yields a picture (the headless layer has none) or fails on request.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qm_window/window_layer.h"

// Hold the mutex to touch title, read_back_frames or failing_calls. The atomics may be read
// without it.
struct probe_layer_record {
    std::mutex mutex;
    std::string title;
    std::vector<int> read_back_frames;  // rendered_frame_count at each read-back
    std::vector<int> failing_calls;     // 1-based numbers of the read-backs that fail
    std::atomic<int> presents{0};
    // Stays -1 until the first present, then holds the interval of the latest one.
    std::atomic<int> sync_interval{-1};
};

class probe_layer final : public qm_window::window_layer {
public:
    // frame_counter is called inside read_back with the record's mutex held, so it must not be
    // empty and must not lock that mutex itself.
    probe_layer(std::shared_ptr<probe_layer_record> rec, std::function<int()> frame_counter)
        : inner_(qm_window::make_headless_layer()), rec_(std::move(rec)), frames_(std::move(frame_counter)) {}

    const char* name() const override { return "probe"; }
    bool create(const qm_window::window_config& c, std::string* e) override {
        {
            // The lock ends before the inner create runs. The title is noted even if that create
            // fails.
            std::lock_guard lk(rec_->mutex);
            rec_->title = c.title;
        }
        return inner_->create(c, e);
    }
    void destroy() override { inner_->destroy(); }
    bool created() const override { return inner_->created(); }
    bool init_imgui_backends() override { return inner_->init_imgui_backends(); }
    void shutdown_imgui_backends() override { inner_->shutdown_imgui_backends(); }
    qm_window::pump_result pump_events() override { return inner_->pump_events(); }
    bool wait_events(int ms) override { return inner_->wait_events(ms); }
    void wake() override { inner_->wake(); }
    void begin_frame() override { inner_->begin_frame(); }
    void render_draw_data(ImDrawData* d, const ImVec4& c) override { inner_->render_draw_data(d, c); }
    bool present(int sync) override {
        // Counted before forwarding, so a present that the inner layer fails is included.
        rec_->presents++;
        rec_->sync_interval = sync;
        return inner_->present(sync);
    }
    bool read_back(qm_window::pixel_image& out, int bpp) override {
        bool fail;
        {
            std::lock_guard lk(rec_->mutex);
            // Recording first makes the call number 1-based: after the first push the size is 1.
            // With failing_calls {2} the second read-back fails, and its frame is still recorded.
            rec_->read_back_frames.push_back(frames_());
            const int call = static_cast<int>(rec_->read_back_frames.size());
            fail = std::find(rec_->failing_calls.begin(), rec_->failing_calls.end(), call) !=
                   rec_->failing_calls.end();
        }
        // Reset before the failure return, so a failed call leaves an empty image and not the
        // caller's previous one.
        out = {};
        if (fail) return false;
        int w = 0, h = 0;
        inner_->client_size(&w, &h);
        out.width = w;
        out.height = h;
        out.bytes_per_pixel = bpp;
        out.bottom_up = true;
        // The size and format fields are set above because row_pitch() takes no arguments and
        // works from the image itself. Filling with zeros also defines the bytes that the loop
        // does not write.
        out.pixels.assign(out.row_pitch() * static_cast<size_t>(h), 0);
        // Bottom-up rows, red first: row r of the buffer is picture row h-1-r; red = that row.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                // Three bytes are written per pixel, so bpp must be at least 3. With 4, the fourth
                // byte stays 0.
                unsigned char* p = out.pixels.data() + out.row_pitch() * r + x * bpp;
                // Gives each row its own mark, so a flipped picture can be told from an upright
                // one. The cast wraps at 256: with h = 800, buffer row 0 is picture row 799 and
                // stores 31, while buffer row 799 stores 0.
                p[0] = static_cast<unsigned char>(h - 1 - r);
                p[1] = 0x40;
                p[2] = 0x80;
            }
        return true;
    }
    bool has_pending_resize() const override { return inner_->has_pending_resize(); }
    bool take_pending_resize(int* w, int* h) override { return inner_->take_pending_resize(w, h); }
    void client_size(int* w, int* h) const override { inner_->client_size(w, h); }
    void set_client_size(int w, int h) override { inner_->set_client_size(w, h); }
    void position(int* x, int* y) const override { inner_->position(x, y); }
    void set_position(int x, int y) override { inner_->set_position(x, y); }
    qm_window::int_rect work_area() const override { return inner_->work_area(); }
    float dpi() const override { return inner_->dpi(); }
    // Forwarded without touching the record, whose title stays the one given to create.
    void set_title(const std::string& t) override { inner_->set_title(t); }
    void minimize() override { inner_->minimize(); }
    void maximize() override { inner_->maximize(); }
    void restore() override { inner_->restore(); }
    bool is_maximized() const override { return inner_->is_maximized(); }
    bool is_minimized() const override { return inner_->is_minimized(); }
    void request_close() override { inner_->request_close(); }
    void move_by(int dx, int dy) override { inner_->move_by(dx, dy); }
    void set_drag_area(const qm_window::int_rect& r) override { inner_->set_drag_area(r); }
    qm_window::int_rect drag_area() const override { return inner_->drag_area(); }
    void set_rounded_corners(bool on) override { inner_->set_rounded_corners(on); }
    bool rounded_corners() const override { return inner_->rounded_corners(); }
    ImTextureID create_texture_rgba(const unsigned char* p, int w, int h, int pitch) override {
        return inner_->create_texture_rgba(p, w, h, pitch);
    }
    bool update_texture_rgba(ImTextureID t, const unsigned char* p, int w, int h, int pitch) override {
        return inner_->update_texture_rgba(t, p, w, h, pitch);
    }
    void release_texture(ImTextureID t) override { inner_->release_texture(t); }
    std::size_t texture_count() const override { return inner_->texture_count(); }
    bool rebuild_fonts_texture() override { return inner_->rebuild_fonts_texture(); }

private:
    std::unique_ptr<qm_window::window_layer> inner_;
    std::shared_ptr<probe_layer_record> rec_;
    std::function<int()> frames_;
};
