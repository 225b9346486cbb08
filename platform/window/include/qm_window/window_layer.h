#pragma once
// The window and renderer layer: one OS window, its GL context and Dear ImGui's platform and
// renderer back ends, behind a small interface so the frame loop above it stays platform-free.
//
// Implementations: "sdl" (SDL2 window + OpenGL 3, Linux), "win32" (Win32 window + Direct3D 11,
// Windows) and "headless" (no window, no GPU: frames are built and rendered to draw lists
// only). Every call except the factory, the active-layer accessors, request_close() and wake()
// belongs to the thread that called create() (the GUI thread); the headless layer also takes
// its size, position and window commands from other threads, so tests can act on it as a user
// would on a real window.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm_window {

struct int_rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct window_config {
    std::string title;  // UTF-8
    int client_width = 640;
    int client_height = 480;
    bool borderless = true;
    bool resizable = true;
    void* instance = nullptr;  // Windows: module instance of the window class (null: the program's)
};

// What one pump_events() call saw. Flags are per call; the state fields are current values.
struct pump_result {
    bool close_requested = false;  // window close, SDL_QUIT or request_close()
    bool resized = false;          // a new pending resize was recorded (see take_pending_resize)
    bool dpi_changed = false;      // the window's DPI differs from before this call
    bool minimized = false;        // state: window is minimised
    bool hidden = false;           // state: window is hidden or fully occluded
    bool events = false;           // any event arrived (input, window, or a wake())
    bool skip_rendering() const { return minimized || hidden; }
};

// Back-buffer pixels: `bytes_per_pixel` 3 or 4, red first unless `blue_first`, rows packed
// tightly (row pitch = width * bytes_per_pixel). As read from GL the rows are bottom-up.
struct pixel_image {
    int width = 0;
    int height = 0;
    int bytes_per_pixel = 3;
    bool bottom_up = true;
    bool blue_first = false;
    std::vector<unsigned char> pixels;
    std::size_t row_pitch() const { return static_cast<std::size_t>(width) * bytes_per_pixel; }
    const unsigned char* row(int y) const { return pixels.data() + row_pitch() * y; }
};

// Reverses the row order in place and toggles `bottom_up`.
void flip_rows(pixel_image& image);

class window_layer {
public:
    virtual ~window_layer() = default;

    // "sdl" or "headless".
    virtual const char* name() const = 0;

    // --- lifetime -------------------------------------------------------------------------
    // Creates the window, renderer and GL context; the window is shown. Returns false (with a
    // reason in *error when given) and leaves nothing behind on failure; never aborts.
    virtual bool create(const window_config& config, std::string* error = nullptr) = 0;
    // Destroys everything create() made; safe to call twice or without create().
    virtual void destroy() = 0;
    virtual bool created() const = 0;

    // Platform + renderer back ends for the current ImGui context (after create()).
    virtual bool init_imgui_backends() = 0;
    // Shuts both back ends down for the current context; call before ImGui::DestroyContext.
    virtual void shutdown_imgui_backends() = 0;

    // --- per frame ------------------------------------------------------------------------
    // Drains the OS event queue, forwarding events to the platform back end.
    virtual pump_result pump_events() = 0;
    // Blocks until an event is queued, wake() is called or `timeout_ms` passes; returns true
    // when something arrived. The events stay queued for the next pump_events().
    virtual bool wait_events(int timeout_ms) = 0;
    // Any thread: ends a wait_events() now, or the next one at once. Calls coalesce.
    virtual void wake() = 0;
    // Back-end NewFrame (creates renderer device objects when missing). Call after pump and
    // before ImGui::NewFrame; the UI test driver's before_new_frame goes between the two.
    virtual void begin_frame() = 0;
    // Clears the back buffer to `clear_color` and renders `draw_data` (from ImGui::Render,
    // which the caller runs). Headless: nothing to do.
    virtual void render_draw_data(ImDrawData* draw_data, const ImVec4& clear_color) = 0;
    // Swaps with the given sync interval (0 = no vertical-blank wait). Returns false when
    // nothing was presented (headless, or no window).
    virtual bool present(int sync_interval) = 0;

    // Copies the back buffer (call after render_draw_data, before present); the image says its
    // row order and channel order. Headless: returns false and leaves `out` empty.
    virtual bool read_back(pixel_image& out, int bytes_per_pixel = 3) = 0;

    // --- size and placement ---------------------------------------------------------------
    // The client size reported by the last resize event; the minimising event is ignored.
    // take_pending_resize hands it over once and clears it (false when none is pending).
    virtual bool has_pending_resize() const = 0;
    virtual bool take_pending_resize(int* width, int* height) = 0;
    virtual void client_size(int* width, int* height) const = 0;
    virtual void set_client_size(int width, int height) = 0;
    // The window's outer size for a client size (the same where the window has no frame).
    virtual void window_size_for_client(int width, int height, int* outer_w, int* outer_h) const {
        *outer_w = width;
        *outer_h = height;
    }
    // Window position in desktop coordinates (the window has no frame: it is the client's).
    virtual void position(int* x, int* y) const = 0;
    virtual void set_position(int x, int y) = 0;
    // Usable bounds of the display holding the window (the whole display when the usable
    // bounds are unknown). Headless: (0, 0, 1280, 800) unless set otherwise.
    virtual int_rect work_area() const = 0;
    // DPI of the window's display; 0 when unknown.
    virtual float dpi() const = 0;
    virtual void set_title(const std::string& title) = 0;

    // --- window commands (the chrome's buttons) --------------------------------------------
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    // Queues a close request: the next pump_events() reports close_requested.
    virtual void request_close() = 0;
    // Moves the window by (dx, dy) pixels (a drag carried out by the caller).
    virtual void move_by(int dx, int dy) = 0;
    // The caption-drag rectangle in client coordinates, set by the chrome each frame (an empty
    // rect disables it). A left press inside it is handed to the window manager as a move.
    virtual void set_drag_area(const int_rect& client_rect) = 0;
    virtual int_rect drag_area() const = 0;
    // Brings the window to the front of the others (no-op where there are none).
    virtual void raise() {}
    // Rounded window region (Win32: region and DWM corner preference); X11 has no
    // equivalent, so there the state is only recorded.
    virtual void set_rounded_corners(bool on) = 0;
    virtual bool rounded_corners() const = 0;

    // --- textures (GUI thread only) ---------------------------------------------------------
    // RGBA8 texture from `rgba` (row pitch in bytes, 0 = width * 4). Returns 0 on failure.
    // Headless returns unique non-zero dummy handles.
    virtual ImTextureID create_texture_rgba(const unsigned char* rgba, int width, int height,
                                            int row_pitch = 0) = 0;
    // Replaces the contents (and size) of a texture made by create_texture_rgba.
    virtual bool update_texture_rgba(ImTextureID texture, const unsigned char* rgba, int width, int height,
                                     int row_pitch = 0) = 0;
    // Releases a texture; a null or unknown handle is ignored.
    virtual void release_texture(ImTextureID texture) = 0;
    // Number of live textures made through this layer (font atlas not counted).
    virtual std::size_t texture_count() const = 0;

    // Rebuilds the font atlas texture of the current context after fonts were added/cleared.
    virtual bool rebuild_fonts_texture() = 0;
};

// Creates the implementation named by `platform` ("headless", or the native one: "sdl" on
// Linux, "win32" on Windows); with nullptr or an empty name, by the environment variable
// QMDEV_GUI_PLATFORM; unset, empty or unknown means the native one. Never returns null.
std::unique_ptr<window_layer> make_window_layer(const char* platform = nullptr);

// The name make_window_layer(nullptr) would choose.
std::string platform_from_environment();

// Headless layer with a given work area (the client size starts as create() says).
std::unique_ptr<window_layer> make_headless_layer(int work_width = 1280, int work_height = 800,
                                                  float dpi = 96.0f);

// The layer of the running GUI thread, for code that needs textures without holding the
// host (image loader). The host sets it after create() and clears it before destroy().
void set_active_layer(window_layer* layer);
window_layer* active_layer();
// True on the thread that set the active layer (the GUI thread) while one is set.
bool on_gui_thread();

}  // namespace qm_window
