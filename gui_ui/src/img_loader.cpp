/*
 * Decodes images to RGBA and keeps each as a texture tied to the window layer that made it.
 * Loading uploads at once on the GUI thread with an active layer; otherwise the pixels wait in the
 * loader until texture() runs there. Handles given up on another thread, or while a different
 * layer is active, go to a mutex-guarded list, which qm_gui_img_flush_releases empties for the
 * active layer.
 */
#include "gui_ui/img_loader.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <utility>

#include "qm_window/window_layer.h"
#include "stb_decode.h"

namespace {

// Textures whose loader was destroyed or reloaded off the GUI thread; GL handles may only be
// released on the thread owning the context.
struct deferred_release {
    // Compared with the active layer first and followed only on a match, so an entry may outlast
    // its layer.
    qm_window::window_layer* layer;
    ImTextureID texture;
};
std::mutex g_deferred_mutex;
std::vector<deferred_release> g_deferred;
// Lets the frequent flush calls return without taking the mutex when nothing is waiting.
std::atomic<bool> g_has_deferred{false};

void release_or_defer(qm_window::window_layer* layer, ImTextureID texture) {
    if (texture == ImTextureID()) return;
    if (qm_window::on_gui_thread() && qm_window::active_layer() == layer) {
        layer->release_texture(texture);
        return;
    }
    std::lock_guard<std::mutex> lock(g_deferred_mutex);
    g_deferred.push_back({layer, texture});
    g_has_deferred = true;
}

}  // namespace

// Fills *rgba with tightly packed four-byte pixels. On failure *rgba is empty, yet width and
// height are already set if only the channel count was refused.
bool qm_gui_decode_rgba(const unsigned char* bytes, size_t byte_count, std::vector<unsigned char>* rgba,
                        int* width, int* height) {
    rgba->clear();
    // The decoder takes its length as an int, so a larger count would not survive the cast.
    if (bytes == nullptr || byte_count == 0 || byte_count > static_cast<size_t>(INT_MAX)) return false;
    qm_gui_decoded_image img;
    if (!qm_gui_stb_decode(bytes, static_cast<int>(byte_count), &img)) return false;
    *width = img.width;
    *height = img.height;
    const size_t pixels = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    bool ok = true;
    if (img.channels == 4) {
        rgba->assign(img.data, img.data + pixels * 4);
    } else if (img.channels == 3) {
        rgba->resize(pixels * 4);
        const unsigned char* src = img.data;
        unsigned char* dst = rgba->data();
        for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    } else {
        ok = false;  // grey and grey + alpha are not drawn
    }
    qm_gui_stb_free(&img);
    return ok;
}

void qm_gui_img_flush_releases() {
    // A relaxed read is enough: a missed flag merely leaves the entry for a later flush, and the
    // list itself is read under the mutex.
    if (!g_has_deferred.load(std::memory_order_relaxed) || !qm_window::on_gui_thread()) return;
    qm_window::window_layer* active = qm_window::active_layer();
    std::vector<deferred_release> mine;
    {
        std::lock_guard<std::mutex> lock(g_deferred_mutex);
        if (g_deferred.empty()) return;
        std::vector<deferred_release> keep;
        for (const deferred_release& d : g_deferred) {
            if (d.layer == active) mine.push_back(d);
            else keep.push_back(d);  // another run's layer: its GL context owns them
        }
        g_deferred.swap(keep);
        g_has_deferred = !g_deferred.empty();
    }
    // Runs after the lock is dropped, so other threads can queue handles while the layer does its
    // work.
    for (const deferred_release& d : mine) active->release_texture(d.texture);
}

qm_gui_img_loader::~qm_gui_img_loader() { release_texture(); }

void qm_gui_img_loader::release_texture() {
    pending_rgba.clear();
    pending_rgba.shrink_to_fit();
    if (view == ImTextureID()) return;
    release_or_defer(owner_, view);
    view = ImTextureID();
    owner_ = nullptr;
}

bool qm_gui_img_loader::load_from_memory(const unsigned char* bytes, size_t byte_count) {
    release_texture();
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    const bool decoded = qm_gui_decode_rgba(bytes, byte_count, &rgba, &w, &h);
    // Kept in the loader because a deferred upload in texture() needs the size along with the
    // pixels.
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
    if (!decoded) return false;

    qm_window::window_layer* layer = qm_window::active_layer();
    if (layer != nullptr && qm_window::on_gui_thread()) {
        qm_gui_img_flush_releases();
        view = layer->create_texture_rgba(rgba.data(), w, h, w * 4);
        if (view == ImTextureID()) return false;
        owner_ = layer;
        return true;
    }
    // Off the GUI thread (an app constructed by a launching thread): upload on first draw.
    pending_rgba = std::move(rgba);
    return true;
}

ImTextureID qm_gui_img_loader::texture() {
    qm_gui_img_flush_releases();
    if (view != ImTextureID() && owner_ != qm_window::active_layer() && qm_window::on_gui_thread()) {
        // Made on a renderer that is gone (an earlier GUI run): the handle means nothing now.
        view = ImTextureID();
        owner_ = nullptr;
    }
    if (view == ImTextureID() && !pending_rgba.empty()) {
        qm_window::window_layer* layer = qm_window::active_layer();
        if (layer != nullptr && qm_window::on_gui_thread()) {
            view = layer->create_texture_rgba(pending_rgba.data(), width, height, width * 4);
            if (view != ImTextureID()) owner_ = layer;
            // Dropped even if the upload failed, so a refused texture is not tried again on every
            // draw.
            pending_rgba.clear();
            pending_rgba.shrink_to_fit();
        }
    }
    return view;
}

void qm_gui_img_loader::draw_image(float w, float h) {
    ImTextureID tex = texture();
    if (tex == ImTextureID()) return;
    // If either argument is zero or negative, the picture's own size replaces both.
    const ImVec2 size =
        (w > 0.0f && h > 0.0f) ? ImVec2(w, h) : ImVec2(static_cast<float>(width), static_cast<float>(height));
    ImGui::Image(tex, size, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}
