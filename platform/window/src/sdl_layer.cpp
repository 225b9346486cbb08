// SDL2 window with an OpenGL 3 context and Dear ImGui's SDL2 + OpenGL3 back ends.
#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_set>

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "layers.h"

namespace qm_window::detail {
namespace {

// Opens a desktop window through SDL2, gives it an OpenGL context and feeds both to Dear ImGui's
// back ends. create() tries the context settings below in order and keeps the first that works;
// init_imgui_backends() then needs that window and a current ImGui context. Events flow from SDL's
// queue, or from a list of carried events that goes first, through pump_events(), which passes
// them to ImGui and sums up the window changes. A frame runs begin_frame(), render_draw_data(),
// then present(). destroy() undoes it all in reverse order.
struct gl_attempt {
    int major, minor, profile, flags;
    const char* glsl;
};

// GL 3.0 with GLSL 130 first (works on llvmpipe); a 3.2 core context for drivers that only
// offer core profiles.
constexpr gl_attempt gl_attempts[] = {
    {3, 0, 0, 0, "#version 130"},
    {3, 2, SDL_GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG, "#version 150"},
};

// Apart from wake(), request_close() and the drag rectangle, the state has no lock, and the GL
// calls need the context that create() made current on its thread. Those other methods therefore
// belong on the creating thread.
class sdl_layer final : public window_layer {
public:
    ~sdl_layer() override { destroy(); }

    const char* name() const override { return "sdl"; }

    bool create(const window_config& config, std::string* error) override {
        // A second create() must not replace window_ and gl_, which would lose the handles needed
        // to free them.
        if (window_) {
            if (error) *error = "window already created";
            return false;
        }
        // Without a display server SDL would fall back to its offscreen driver and run an
        // invisible window; only a real desktop counts (SDL_VIDEODRIVER still overrides).
        const char* forced = SDL_getenv("SDL_VIDEODRIVER");
        if (!forced || !*forced) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = std::string("SDL video init failed: ") + SDL_GetError();
            return false;
        }
        // Set before anything else can fail, so that destroy() on the failure path below also
        // shuts the video subsystem down.
        video_ = true;

        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
        if (config.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
        const int w = config.client_width > 0 ? config.client_width : 640;
        const int h = config.client_height > 0 ? config.client_height : 480;

        std::string last_error;
        // SDL picks the window's pixel format from the GL attributes at creation, so each attempt
        // needs a new window and not just a new context.
        for (const gl_attempt& a : gl_attempts) {
            // Clears whatever the previous attempt set, so the attempts do not mix.
            SDL_GL_ResetAttributes();
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, a.flags);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
            window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       w, h, flags);
            if (!window_) {
                last_error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
                continue;
            }
            gl_ = SDL_GL_CreateContext(window_);
            if (gl_ && SDL_GL_MakeCurrent(window_, gl_) == 0) {
                glsl_ = a.glsl;
                break;
            }
            // Read before the cleanup calls, which could replace SDL's error text. If every
            // attempt fails, the caller sees the error of the last one.
            last_error = std::string("OpenGL context creation failed: ") + SDL_GetError();
            if (gl_) SDL_GL_DeleteContext(gl_);
            gl_ = nullptr;
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (!window_) {
            if (error) *error = last_error;
            destroy();
            return false;
        }
        // The new context has had no interval applied yet. A value no caller is expected to pass
        // makes the first present() set one.
        swap_interval_ = -100;
        // SDL keeps this pointer and calls back with it, so destroy() removes the hit test before
        // the window goes.
        SDL_SetWindowHitTest(window_, &sdl_layer::hit_test, this);
        dpi_ = query_dpi();
        minimized_ = hidden_ = false;
        pending_w_ = pending_h_ = 0;
        carried_.clear();
        pointer_known_ = false;
        close_requested_ = false;
        {
            std::lock_guard lock(wake_mutex_);
            // The event type is in place before wakeable_ is set, all under one lock, so a wake()
            // from another thread sees either no window or a complete setup.
            wake_event_ = wake_event_type();
            wake_pending_ = false;
            wakeable_ = true;
        }
        return true;
    }

    // Also runs from the destructor and from a failed create(). Each step checks its own resource,
    // so a partly built window or a second call just skips what is not there.
    void destroy() override {
        {
            std::lock_guard lock(wake_mutex_);
            // Comes first: once the lock is released, no later wake() pushes into SDL while it
            // shuts down.
            wakeable_ = false;
        }
        // The back ends delete GL objects of their own, so they have to go while the context still
        // exists.
        if (backends_) shutdown_imgui_backends();
        if (gl_) {
            // glDeleteTextures acts on the current context, which may be another one by now.
            SDL_GL_MakeCurrent(window_, gl_);
            for (GLuint t : textures_) glDeleteTextures(1, &t);
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(gl_);
            gl_ = nullptr;
        }
        textures_.clear();
        if (window_) {
            SDL_SetWindowHitTest(window_, nullptr, nullptr);
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (video_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_ = false;
        }
    }

    bool created() const override { return window_ != nullptr; }

    bool init_imgui_backends() override {
        if (!window_ || backends_ || ImGui::GetCurrentContext() == nullptr) return false;
        if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_)) return false;
        if (!ImGui_ImplOpenGL3_Init(glsl_)) {
            // Undoes the half that succeeded, so a later call can start again from nothing.
            ImGui_ImplSDL2_Shutdown();
            return false;
        }
        // Made now rather than by the first frame, which would upload the font atlas once more
        // after a rebuild_fonts_texture before it (and leak the first texture).
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Texture swizzle is core from GL 3.3. The contexts asked for are 3.0 and 3.2, so unless
        // the driver returns a newer one, the answer comes from the extensions.
        swizzle_ = major > 3 || (major == 3 && minor >= 3) ||
                   SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle") ||
                   SDL_GL_ExtensionSupported("GL_EXT_texture_swizzle");
        backends_ = true;
        return true;
    }

    void shutdown_imgui_backends() override {
        if (!backends_ || ImGui::GetCurrentContext() == nullptr) return;
        // Needs the ImGui context checked above, since it also clears the atlas's texture ID.
        release_font_texture();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        backends_ = false;
    }

    bool wait_events(int timeout_ms) override {
        // Carried events are already off SDL's queue, so SDL would not report them and the wait
        // could sleep with input at hand.
        if (!carried_.empty()) return true;
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, timeout_ms > 0 ? timeout_ms : 1) != 1) return false;
        // SDL_WaitEventTimeout removes the event it returns. It is kept for pump_events(), the one
        // place that handles events, and that includes a wake event.
        carried_.push_back(ev);
        return true;
    }

    void wake() override {
        std::lock_guard lock(wake_mutex_);
        // One queued wake event is enough to end a wait, so repeated calls do not fill the queue.
        if (!wakeable_ || wake_pending_) return;
        SDL_Event ev{};
        ev.type = wake_event_;
        // SDL_PushEvent returns 1 only when the event was queued. After a filtered or failed push
        // the flag stays false and the next wake() tries again.
        wake_pending_ = SDL_PushEvent(&ev) == 1;
    }

    pump_result pump_events() override {
        pump_result r;
        SDL_Event ev;
        // SDL's window IDs start above 0, so 0 matches no window's events.
        const Uint32 id = window_ ? SDL_GetWindowID(window_) : 0;
        bool display_may_change = false;
        // Dear ImGui 1.86 reads keys as held/not held once per frame, so a key that changes
        // twice within one pump (a quick tap, or a release and the next press of a key typed
        // twice) would lose a change: an event for a key already changed in this pump waits for
        // the next one, and the events behind it with it.
        std::unordered_set<int> changed_now;
        for (;;) {
            // Carried events are older than those still in SDL's queue, so taking them first keeps
            // the order.
            if (!carried_.empty()) {
                ev = carried_.front();
                carried_.pop_front();
            } else if (SDL_PollEvent(&ev) != 1) {
                break;
            }
            // Skipped before r.events is set: a wake ends the wait without counting as input.
            // Clearing the flag lets the next wake() push again.
            if (ev.type == wake_event_) {
                std::lock_guard lock(wake_mutex_);
                wake_pending_ = false;
                continue;
            }
            r.events = true;
            if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
                // For a quick tap, the press goes to ImGui in this pump; the release finds its
                // scancode in the set, goes back to the front and ends the loop. The next pump
                // starts with an empty set and handles the release first.
                if (!changed_now.insert(ev.key.keysym.scancode).second) {
                    carried_.push_front(ev);
                    break;
                }
            }
            if (backends_) ImGui_ImplSDL2_ProcessEvent(&ev);
            note_pointer(ev, id);
            if (ev.type == SDL_QUIT) {
                r.close_requested = true;
            } else if (ev.type == SDL_WINDOWEVENT && ev.window.windowID == id) {
                switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE: r.close_requested = true; break;
                // SDL sends this for sizes set by the program as well as by the user, so
                // set_client_size() also ends up as a pending resize through here.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The minimising size change keeps the old size, as the swap chain does.
                    if (!minimized_ && ev.window.data1 > 0 && ev.window.data2 > 0) {
                        pending_w_ = ev.window.data1;
                        pending_h_ = ev.window.data2;
                        r.resized = true;
                    }
                    break;
                case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED: minimized_ = false; break;
                case SDL_WINDOWEVENT_HIDDEN: hidden_ = true; break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED: hidden_ = false; break;
                case SDL_WINDOWEVENT_MOVED:
                // Only noted here. The display is queried once after the loop, however many move
                // events a drag produced.
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: display_may_change = true; break;
                default: break;
                }
            } else if (ev.type == SDL_DISPLAYEVENT) {
                display_may_change = true;
            }
        }
        // Fetch and clear in one step, so a request made from another thread during the pump is
        // reported now or next time, but not lost.
        if (close_requested_.exchange(false)) r.close_requested = true;
        if (display_may_change && window_) {
            const float d = query_dpi();
            // The tolerance keeps float noise from counting as a change. A DPI that becomes
            // unknown reads as 0, so going from 96 to 0 is reported.
            if (std::fabs(d - dpi_) > 0.01f) {
                dpi_ = d;
                r.dpi_changed = true;
            }
        }
        r.minimized = minimized_;
        r.hidden = hidden_;
        return r;
    }

    void begin_frame() override {
        if (!backends_) return;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Has to follow ImGui_ImplSDL2_NewFrame(), which writes MousePos itself, and precede
        // ImGui::NewFrame(), which reads it. With no known pointer, the back end's value stands.
        if (pointer_known_) ImGui::GetIO().MousePos = pointer_;
    }

    // Remembers the pointer for begin_frame(), taking only events of the window with this id.
    // Button events count too, because a click can arrive at a place no motion event reported.
    void note_pointer(const SDL_Event& ev, Uint32 id) {
        if (ev.type == SDL_MOUSEMOTION && ev.motion.windowID == id) {
            pointer_ = ImVec2(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
            pointer_known_ = true;
        } else if ((ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) &&
                   ev.button.windowID == id) {
            pointer_ = ImVec2(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
            pointer_known_ = true;
        } else if (ev.type == SDL_WINDOWEVENT && ev.window.windowID == id &&
                   ev.window.event == SDL_WINDOWEVENT_LEAVE && SDL_GetMouseState(nullptr, nullptr) == 0) {
            // Gone, unless a drag holds the pointer captured.
            pointer_known_ = false;
        }
    }

    void render_draw_data(ImDrawData* draw_data, const ImVec4& c) override {
        if (!window_) return;
        int w = 0, h = 0;
        // The drawable size is in pixels and can exceed the window size on a high-DPI display: 640
        // x 480 may be 1280 x 960 there. A viewport from the window size would cover only a part.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(c.x, c.y, c.z, c.w);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear above happens even without back ends or draw data, so present() then shows the
        // plain background colour.
        if (backends_ && draw_data) ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    }

    bool present(int sync_interval) override {
        if (!window_) return false;
        // The interval is set only when it changes. It is remembered even if the driver refuses
        // it, so a refusal is not retried every frame.
        if (sync_interval != swap_interval_) {
            SDL_GL_SetSwapInterval(sync_interval);
            swap_interval_ = sync_interval;
        }
        SDL_GL_SwapWindow(window_);
        return true;
    }

    // Copies the back buffer, so it belongs after render_draw_data() and before present(): a swap
    // leaves the back buffer's contents undefined. GL delivers the bottom row first, hence
    // bottom_up. On failure the image is left empty.
    bool read_back(pixel_image& out, int bytes_per_pixel) override {
        out = pixel_image{};
        if (!window_ || (bytes_per_pixel != 3 && bytes_per_pixel != 4)) return false;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (w <= 0 || h <= 0) return false;
        out.width = w;
        out.height = h;
        out.bytes_per_pixel = bytes_per_pixel;
        out.bottom_up = true;
        out.pixels.assign(out.row_pitch() * h, 0);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        // Rows are written without padding. At 3 bytes per pixel a row 5 pixels wide takes 15
        // bytes, where the default alignment of 4 would make it 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        // GL keeps errors until they are read. Older ones are dropped here so that the check below
        // speaks for glReadPixels alone.
        while (glGetError() != GL_NO_ERROR) {}
        glReadPixels(0, 0, w, h, bytes_per_pixel == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                     out.pixels.data());
        const bool ok = glGetError() == GL_NO_ERROR;
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        if (!ok) out = pixel_image{};
        return ok;
    }

    bool has_pending_resize() const override { return pending_w_ > 0 && pending_h_ > 0; }

    // Hands out the latest size seen by pump_events() and forgets it, so a burst of size events
    // costs the caller one resize.
    bool take_pending_resize(int* width, int* height) override {
        if (!has_pending_resize()) return false;
        if (width) *width = pending_w_;
        if (height) *height = pending_h_;
        pending_w_ = pending_h_ = 0;
        return true;
    }

    // Reports the window size in SDL's window units, not drawable pixels, and 0 x 0 when there is
    // no window.
    void client_size(int* width, int* height) const override {
        int w = 0, h = 0;
        if (window_) SDL_GetWindowSize(window_, &w, &h);
        if (width) *width = w;
        if (height) *height = h;
    }

    void set_client_size(int width, int height) override {
        if (window_ && width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
    }

    void position(int* x, int* y) const override {
        int px = 0, py = 0;
        if (window_) SDL_GetWindowPosition(window_, &px, &py);
        if (x) *x = px;
        if (y) *y = py;
    }

    void set_position(int x, int y) override {
        if (window_) SDL_SetWindowPosition(window_, x, y);
    }

    int_rect work_area() const override {
        const int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
        SDL_Rect r{};
        // Falls back from the usable area to the full display bounds, then to an empty rectangle.
        // Before create(), or when the window's display is unknown, display 0 is used.
        if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &r) != 0 || r.w <= 0 || r.h <= 0) {
            if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &r) != 0) r = SDL_Rect{};
        }
        return {r.x, r.y, r.w, r.h};
    }

    float dpi() const override { return dpi_; }

    void set_title(const std::string& title) override {
        if (window_) SDL_SetWindowTitle(window_, title.c_str());
    }

    void minimize() override {
        if (window_) SDL_MinimizeWindow(window_);
    }
    void maximize() override {
        if (window_) SDL_MaximizeWindow(window_);
    }
    void restore() override {
        if (window_) SDL_RestoreWindow(window_);
    }

    bool is_maximized() const override {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    }

    bool is_minimized() const override {
        // Either source is enough: minimized_ follows the events already pumped, while SDL's flag
        // may have changed since.
        return window_ && (minimized_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0);
    }

    void request_close() override { close_requested_ = true; }

    void move_by(int dx, int dy) override {
        if (!window_) return;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_SetWindowPosition(window_, x + dx, y + dy);
    }

    void set_drag_area(const int_rect& r) override {
        std::lock_guard lock(drag_mutex_);
        drag_ = r;
    }

    int_rect drag_area() const override {
        std::lock_guard lock(drag_mutex_);
        return drag_;
    }

    void raise() override {
        if (window_) SDL_RaiseWindow(window_);
    }
    // The setting is only stored and returned; the window's shape does not change.
    void set_rounded_corners(bool on) override { rounded_ = on; }
    bool rounded_corners() const override { return rounded_; }

    ImTextureID create_texture_rgba(const unsigned char* rgba, int width, int height,
                                    int row_pitch) override {
        // The same pitch rule as in update_texture_rgba(): 0 for tightly packed rows, otherwise at
        // least width * 4.
        if (!gl_ || !rgba || width <= 0 || height <= 0 || (row_pitch != 0 && row_pitch < width * 4))
            return ImTextureID{};
        // The caller's texture binding is put back after the upload, so making a texture in the
        // middle of other GL work does not disturb it.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (tex == 0) return ImTextureID{};
        glBindTexture(GL_TEXTURE_2D, tex);
        // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so the texture
        // would be incomplete without this.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const bool ok = upload(rgba, width, height, row_pitch);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (!ok) {
            glDeleteTextures(1, &tex);
            return ImTextureID{};
        }
        // Recorded only after a good upload. The set decides which IDs update and release accept,
        // and what destroy() deletes.
        textures_.insert(tex);
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
    }

    bool update_texture_rgba(ImTextureID texture, const unsigned char* rgba, int width, int height,
                             int row_pitch) override {
        const GLuint tex = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
        // The size need not match the old one: upload() defines the whole image anew, and the
        // handle stays the same.
        if (!gl_ || !rgba || width <= 0 || height <= 0 || (row_pitch != 0 && row_pitch < width * 4) ||
            textures_.count(tex) == 0)
            return false;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, tex);
        const bool ok = upload(rgba, width, height, row_pitch);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return ok;
    }

    void release_texture(ImTextureID texture) override {
        const GLuint tex = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
        // Unknown IDs are ignored, a second release included. The font texture is not in the set,
        // so it cannot be deleted through here.
        if (!gl_ || textures_.erase(tex) == 0) return;
        glDeleteTextures(1, &tex);
    }

    std::size_t texture_count() const override { return textures_.size(); }

    bool rebuild_fonts_texture() override {
        if (!backends_ || ImGui::GetCurrentContext() == nullptr) return false;
        // Both possible owners let go of the old texture first, since the last build may have used
        // either the back end's RGBA path or the one below.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        release_font_texture();
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // An atlas already turned into RGBA (by its owner) goes up as it is.
        if (!swizzle_ || atlas.TexPixelsRGBA32 != nullptr) return ImGui_ImplOpenGL3_CreateFontsTexture();
        // The coverage alone, read as (1, 1, 1, coverage): the picture of the back end's RGBA
        // texture from a quarter of the bytes, and no RGBA copy of a large atlas to make first.
        unsigned char* coverage = nullptr;
        int w = 0, h = 0;
        // Builds the atlas if needed. The atlas keeps ownership of the bytes, and at one byte per
        // pixel a 2048 x 1024 atlas uploads 2 MB instead of 8 MB.
        atlas.GetTexDataAsAlpha8(&coverage, &w, &h);
        if (coverage == nullptr) return false;
        GLint previous = 0, unpack = 4, row_length = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glGenTextures(1, &font_texture_);
        glBindTexture(GL_TEXTURE_2D, font_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        // Red holds the coverage and is read as alpha while the colours read as 1, so the back
        // end's usual shader works unchanged.
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        // Rows are w bytes with no padding, and w need not be a multiple of 4. A leftover row
        // length would shift every row, so it is set to 0.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        while (glGetError() != GL_NO_ERROR) {}
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
        const bool ok = glGetError() == GL_NO_ERROR;
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (!ok) {
            // If the one-channel upload fails, the texture is dropped and the back end makes its
            // usual RGBA one instead.
            release_font_texture();
            return ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        // Text draw commands take their texture from this ID, so it must name the new texture
        // before the next frame is built.
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_)));
        return true;
    }

private:
    // One event type of our own for the whole process.
    static Uint32 wake_event_type() {
        // The static runs the registration once, even with several threads, and later windows
        // reuse the type. SDL returns the largest Uint32 when no types are left; SDL_USEREVENT
        // then stands in.
        static const Uint32 type = [] {
            const Uint32 t = SDL_RegisterEvents(1);
            return t == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : t;
        }();
        return type;
    }

    // Called by SDL with a point in window coordinates. The lock lets another thread replace the
    // drag rectangle without this reading a half-written one.
    static SDL_HitTestResult SDLCALL hit_test(SDL_Window*, const SDL_Point* p, void* data) {
        auto* self = static_cast<sdl_layer*>(data);
        std::lock_guard lock(self->drag_mutex_);
        return self->drag_.contains(p->x, p->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
    }

    // Fills the texture the caller has bound to GL_TEXTURE_2D and restores the unpack settings it
    // changes.
    static bool upload(const unsigned char* rgba, int width, int height, int row_pitch) {
        GLint unpack = 4, row_length = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL counts the row length in pixels: a pitch of 416 bytes gives 104, so a 100-pixel row
        // skips 4 pixels of padding. 0 makes GL use the width.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pitch > 0 ? row_pitch / 4 : 0);
        while (glGetError() != GL_NO_ERROR) {}
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const bool ok = glGetError() == GL_NO_ERROR;
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        return ok;
    }

    void release_font_texture() {
        // When the back end made the font texture this is 0, and returning here leaves the back
        // end's texture ID in place. Otherwise an ImGui context must be current for the last line.
        if (font_texture_ == 0) return;
        glDeleteTextures(1, &font_texture_);
        font_texture_ = 0;
        ImGui::GetIO().Fonts->SetTexID(ImTextureID{});
    }

    float query_dpi() const {
        const int index = SDL_GetWindowDisplayIndex(window_);
        float ddpi = 0.0f;
        // A result of 0 means the DPI is unknown. Written as !(ddpi > 0), the test turns away NaN
        // as well as zero and negative values.
        if (index < 0 || SDL_GetDisplayDPI(index, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0.0f))
            return 0.0f;
        return ddpi;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    // Points at a string literal from gl_attempts, so it needs no freeing; create() sets it to
    // match the context it got.
    const char* glsl_ = "#version 130";
    bool video_ = false;
    bool backends_ = false;
    int swap_interval_ = -100;
    float dpi_ = 0.0f;
    bool minimized_ = false, hidden_ = false, rounded_ = false;
    int pending_w_ = 0, pending_h_ = 0;
    // Events taken off SDL's queue (by a wait, or a held key event) not yet handled.
    std::deque<SDL_Event> carried_;
    // The pointer as the window's own motion and button events place it. The back end reads
    // SDL's global mouse state instead, which SDL refreshes only on raw input events, so moves
    // injected through XTEST (remote desktops, input sharing, xdotool) would never reach the UI.
    bool pointer_known_ = false;
    // ImGui's own convention for no mouse position.
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    std::atomic<bool> close_requested_{false};
    // wake() runs on any thread; destroy() ends its use of SDL's queue.
    std::mutex wake_mutex_;
    Uint32 wake_event_ = SDL_USEREVENT;
    // True while a wake event sits in SDL's queue or in carried_.
    bool wake_pending_ = false;
    bool wakeable_ = false;
    mutable std::mutex drag_mutex_;
    int_rect drag_{};
    std::unordered_set<GLuint> textures_;
    // The font atlas texture when this layer made it (else the back end's own).
    GLuint font_texture_ = 0;
    bool swizzle_ = false;  // the context can read one channel as (1, 1, 1, a)
};

}  // namespace

// Opens nothing yet; the window appears with create().
std::unique_ptr<window_layer> make_native_layer() { return std::make_unique<sdl_layer>(); }
const char* const native_layer_name = "sdl";

}  // namespace qm_window::detail
