/*
 * Chooses the window layer, keeps track of the active one with its GUI thread, and flips images
 * between row orders.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "layers.h"

namespace qm_window {

void flip_rows(pixel_image& image) {
    const std::size_t pitch = image.row_pitch();
    if (image.height > 1 && pitch > 0 && image.pixels.size() >= pitch * image.height) {
        unsigned char* top = image.pixels.data();
        // Swaps rows from the outside in; with three rows the middle one stays.
        unsigned char* bottom = top + pitch * (image.height - 1);
        for (; top < bottom; top += pitch, bottom -= pitch) std::swap_ranges(top, top + pitch, bottom);
    }
    image.bottom_up = !image.bottom_up;
}

std::string platform_from_environment() {
    const char* env = std::getenv("QMDEV_GUI_PLATFORM");
    if (env && std::strcmp(env, "headless") == 0) return "headless";
    return detail::native_layer_name;
}

std::unique_ptr<window_layer> make_window_layer(const char* platform) {
    // A non-empty argument wins over the environment. Names other than "headless" lead to the
    // native layer.
    std::string chosen = (platform && *platform) ? std::string(platform) : platform_from_environment();
    if (chosen == "headless") return make_headless_layer();
    return detail::make_native_layer();
}

namespace {
std::atomic<window_layer*> g_active{nullptr};
std::atomic<std::thread::id> g_gui_thread{};
}  // namespace

void set_active_layer(window_layer* layer) {
    // The thread id is stored before the layer, so a thread that sees a new layer in on_gui_thread
    // also sees its owner.
    g_gui_thread.store(layer ? std::this_thread::get_id() : std::thread::id{});
    g_active.store(layer);
}

window_layer* active_layer() { return g_active.load(); }

bool on_gui_thread() {
    return g_active.load() != nullptr && g_gui_thread.load() == std::this_thread::get_id();
}

}  // namespace qm_window
