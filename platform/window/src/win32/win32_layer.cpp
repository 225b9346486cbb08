// Borderless Win32 popup window with a Direct3D 11 device and swap chain, and Dear ImGui's
// Win32 + DX11 back ends.
#include <windows.h>
#include <d3d11.h>
#include <dwmapi.h>
#include <dxgi.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include "../layers.h"
#include "win32_logic.h"

// The back end's header leaves this declaration to its user, so it is repeated here;
// host_window_proc forwards messages to it.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace qm_window::detail {
namespace {

// DWM corner preference (Windows 11 SDK names; older headers lack them).
constexpr DWORD k_dwm_corner_preference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD k_corner_default = 0;          // DWMWCP_DEFAULT
constexpr DWORD k_corner_round = 2;            // DWMWCP_ROUND

// A popup style without caption or sizing frame, so the client area fills the whole window.
// Creation and window_size_for_client() both use these constants and must agree, or computed outer
// sizes would not fit the real window.
constexpr DWORD k_style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD k_ex_style = 0;

// Takes the pointer by reference and nulls it, so a second call does nothing and the null checks
// elsewhere see that the object is gone.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

unsigned window_dpi(HWND hwnd) {
    using get_dpi_fn = UINT(WINAPI*)(HWND);
    // GetDpiForWindow is missing on older Windows, so it is looked up at run time, once, instead
    // of being linked. Without it, or without a window, the DPI comes from a device context;
    // GetDC(nullptr) gives the screen's.
    static const auto get_dpi = reinterpret_cast<get_dpi_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (hwnd && get_dpi) return get_dpi(hwnd);
    HDC dc = GetDC(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    // 0 means that no DPI could be read.
    return dpi > 0 ? static_cast<unsigned>(dpi) : 0;
}

// The monitor work area nearest the window; the primary screen without monitor information.
RECT work_rect(HWND hwnd, RECT* monitor_rect = nullptr) {
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the size is filled in first.
    mi.cbSize = sizeof mi;
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    if (mon && GetMonitorInfoW(mon, &mi)) {
        if (monitor_rect) *monitor_rect = mi.rcMonitor;
        return mi.rcWork;
    }
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (monitor_rect) *monitor_rect = screen;
    return screen;
}

// Owns the window, its Direct3D objects and the textures made through it. The window procedure
// only records what happened (pending size, DPI, close request); pump_events() reports it and
// take_pending_resize() applies the size. A frame runs begin_frame(), render_draw_data(),
// present(). Windows delivers messages to the thread that created the window, so create(),
// pump_events() and destroy() belong on one thread; only the wake event, the close flag and the
// drag area are synchronised for use from others.
class win32_layer final : public window_layer {
public:
    // Auto-reset: one wake() ends one wait, and a wake() with no wait ends the next one.
    win32_layer() : wake_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~win32_layer() override {
        destroy();
        if (wake_event_) CloseHandle(wake_event_);
    }

    const char* name() const override { return "win32"; }

    // Builds in order: window class, window, device with swap chain. A failure after the class is
    // registered goes through destroy(), which copes with a partly built layer. The ImGui back
    // ends are not started here; init_imgui_backends() does that afterwards.
    bool create(const window_config& config, std::string* error) override {
        if (hwnd_) {
            if (error) *error = "window already created";
            return false;
        }
        // DPI awareness applies to the process and has to be set before a window exists, hence
        // once and ahead of CreateWindowExW.
        static std::once_flag dpi_awareness;
        std::call_once(dpi_awareness, [] { ImGui_ImplWin32_EnableDpiAwareness(); });

        instance_ = config.instance ? static_cast<HINSTANCE>(config.instance) : GetModuleHandleW(nullptr);
        class_name_ = win32::wide_from_utf8(config.title);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = &win32_layer::host_window_proc;
        wc.hInstance = instance_;
        wc.lpszClassName = class_name_.c_str();
        if (!RegisterClassExW(&wc)) {
            if (error) *error = "RegisterClassExW failed";
            return false;
        }
        class_registered_ = true;

        // CreateWindowExW sends messages before it returns, when GWLP_USERDATA is still empty. The
        // window procedure finds the layer through creating_ until then.
        creating_ = this;
        hwnd_ = CreateWindowExW(k_ex_style, class_name_.c_str(), class_name_.c_str(), k_style, 100, 100,
                                config.client_width > 0 ? config.client_width : 640,
                                config.client_height > 0 ? config.client_height : 480, nullptr, nullptr,
                                instance_, nullptr);
        creating_ = nullptr;
        if (!hwnd_) {
            if (error) *error = "CreateWindowExW failed";
            destroy();
            return false;
        }
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(hwnd_, SW_SHOWDEFAULT);

        if (!create_device()) {
            if (error) *error = "Direct3D 11 device and swap chain could not be created";
            destroy();
            return false;
        }
        UpdateWindow(hwnd_);
        dpi_ = window_dpi(hwnd_);
        // Drops what was recorded while the window was being created. The swap chain already took
        // its size from the client area, so a resize noted before that needs no second pass.
        occluded_ = false;
        pending_w_ = pending_h_ = 0;
        close_requested_ = false;
        return true;
    }

    // Tears down in reverse order of creation and may run on a partly built or already empty
    // layer, since each step checks its own handle. Afterwards create() can be called again.
    void destroy() override {
        // The back ends hold references to the device and context, so they go before those are
        // released.
        if (backends_) shutdown_imgui_backends();
        for (auto& [srv, tex] : textures_) {
            srv->Release();
            tex->Release();
        }
        textures_.clear();
        release(rtv_);
        release(swap_chain_);
        release(context_);
        release(device_);
        if (hwnd_) {
            // Detaches the layer first, so messages sent during DestroyWindow find no object to
            // change.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            // The window may already have been destroyed by another route, while hwnd_ still holds
            // its old value.
            if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
            hwnd_ = nullptr;
        }
        if (class_registered_) {
            // A class can be unregistered only once its windows are gone, so this follows
            // DestroyWindow.
            UnregisterClassW(class_name_.c_str(), instance_);
            class_registered_ = false;
        }
        // DestroyWindow posted WM_QUIT; the next window of this thread must not see it.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    }

    bool created() const override { return hwnd_ != nullptr; }

    // Needs a created window and a current ImGui context, and returns false when the back ends
    // already run. If the DX11 half fails, the Win32 half is undone, so backends_ stands for both
    // or neither.
    bool init_imgui_backends() override {
        if (!hwnd_ || backends_ || ImGui::GetCurrentContext() == nullptr) return false;
        if (!ImGui_ImplWin32_Init(hwnd_)) return false;
        if (!ImGui_ImplDX11_Init(device_, context_)) {
            ImGui_ImplWin32_Shutdown();
            return false;
        }
        backends_ = true;
        return true;
    }

    void shutdown_imgui_backends() override {
        if (!backends_ || ImGui::GetCurrentContext() == nullptr) return;
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        backends_ = false;
    }

    // Empties the message queue without blocking, then reports what the window procedure recorded
    // on the way. A pending resize is reported on each call until take_pending_resize() consumes
    // it, while a close request is reported once.
    pump_result pump_events() override {
        pump_result r;
        // Dispatching WM_DPICHANGED updates dpi_, so comparing it with the value from before the
        // loop reveals a change, such as 96 to 144.
        const unsigned dpi_before = dpi_;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_QUIT) r.close_requested = true;
        }
        // exchange() reads and clears in one step, so a request arriving from another thread at
        // this moment is either reported now or kept for the next call.
        if (close_requested_.exchange(false)) r.close_requested = true;
        r.resized = has_pending_resize();
        r.dpi_changed = dpi_ != dpi_before;
        r.minimized = is_minimized();
        // After present() found the window covered, a test present asks whether it still is,
        // without showing a frame. Any result other than occluded clears the flag, and normal
        // drawing resumes.
        if (occluded_ && swap_chain_) {
            if (swap_chain_->Present(0, DXGI_PRESENT_TEST) == DXGI_STATUS_OCCLUDED) r.hidden = true;
            else occluded_ = false;
        }
        return r;
    }

    // A negative timeout waits without limit and 0 only polls. Messages are left in the queue for
    // pump_events(). MWMO_INPUTAVAILABLE also ends the wait for input that an earlier peek saw but
    // did not remove; without it such input could leave the thread asleep.
    bool wait_events(int timeout_ms) override {
        const DWORD ms = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
        const DWORD r =
            wake_event_ ? MsgWaitForMultipleObjectsEx(1, &wake_event_, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                        : MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        return r != WAIT_TIMEOUT && r != WAIT_FAILED;
    }

    // Can be called from any thread. Several calls before a wait count as one, because the event
    // is either set or not.
    void wake() override {
        if (wake_event_) SetEvent(wake_event_);
    }

    // Belongs before ImGui::NewFrame(), which uses the display size and input gathered here.
    void begin_frame() override {
        if (!backends_) return;
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
    }

    void render_draw_data(ImDrawData* draw_data, const ImVec4& c) override {
        if (!context_ || !rtv_) return;
        const float clear[4] = {c.x, c.y, c.z, c.w};
        // Bound anew for each frame, because take_pending_resize() replaces the view and the old
        // binding would no longer fit. The clear happens even when there is no draw data.
        context_->OMSetRenderTargets(1, &rtv_, nullptr);
        context_->ClearRenderTargetView(rtv_, clear);
        if (backends_ && draw_data) ImGui_ImplDX11_RenderDrawData(draw_data);
    }

    bool present(int sync_interval) override {
        if (!swap_chain_) return false;
        const HRESULT hr = swap_chain_->Present(static_cast<UINT>(sync_interval), 0);
        // DXGI_STATUS_OCCLUDED is a success code, so SUCCEEDED alone would count a hidden window
        // as shown. The flag makes pump_events() start probing.
        occluded_ = hr == DXGI_STATUS_OCCLUDED;
        return SUCCEEDED(hr) && !occluded_;
    }

    // The back buffer through a staging copy; the window's pixels through GDI when that fails
    // (a back buffer of size 0 fails without the fallback).
    bool read_back(pixel_image& out, int bytes_per_pixel) override {
        // Emptied first, so a failed call does not leave an earlier image behind.
        out = pixel_image{};
        if (!hwnd_ || bytes_per_pixel != 4) return false;
        bool zero_size = false;
        if (read_back_buffer(out, &zero_size)) return true;
        return !zero_size && read_back_gdi(out);
    }

    bool has_pending_resize() const override { return pending_w_ > 0 && pending_h_ > 0; }

    // Hands the pending size over and resizes the swap chain's buffers to it.
    bool take_pending_resize(int* width, int* height) override {
        if (!has_pending_resize()) return false;
        if (swap_chain_) {
            // ResizeBuffers fails while references to the back buffer remain, so the view must go
            // first. Passing 0 buffers and DXGI_FORMAT_UNKNOWN keeps the present count and format.
            // While rtv_ is null, render_draw_data() draws nothing.
            release(rtv_);
            swap_chain_->ResizeBuffers(0, pending_w_, pending_h_, DXGI_FORMAT_UNKNOWN, 0);
            create_render_target();
        }
        if (width) *width = static_cast<int>(pending_w_);
        if (height) *height = static_cast<int>(pending_h_);
        pending_w_ = pending_h_ = 0;
        return true;
    }

    void client_size(int* width, int* height) const override {
        RECT r{};
        if (hwnd_) GetClientRect(hwnd_, &r);
        if (width) *width = r.right - r.left;
        if (height) *height = r.bottom - r.top;
    }

    // Uses the window's own DPI, or 96 before one exists. Both output pointers are written
    // unconditionally and must not be null.
    void window_size_for_client(int width, int height, int* outer_w, int* outer_h) const override {
        const SIZE s =
            win32::window_size_for_client(width, height, k_style, k_ex_style, hwnd_ ? window_dpi(hwnd_) : 96);
        *outer_w = s.cx;
        *outer_h = s.cy;
    }

    // Keeps the position and stacking order. The swap chain does not change here: the resulting
    // WM_SIZE records the size, and take_pending_resize() applies it later.
    void set_client_size(int width, int height) override {
        if (!hwnd_ || width <= 0 || height <= 0) return;
        int w = 0, h = 0;
        window_size_for_client(width, height, &w, &h);
        SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void position(int* x, int* y) const override {
        RECT r{};
        if (hwnd_) GetWindowRect(hwnd_, &r);
        if (x) *x = r.left;
        if (y) *y = r.top;
    }

    void set_position(int x, int y) override {
        if (hwnd_) SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    int_rect work_area() const override {
        const RECT r = work_rect(hwnd_);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    // The value stored by create() or the last WM_DPICHANGED, not a fresh query; 0 before the
    // first window.
    float dpi() const override { return static_cast<float>(dpi_); }

    void set_title(const std::string& title) override {
        if (hwnd_) SetWindowTextW(hwnd_, win32::wide_from_utf8(title).c_str());
    }

    void minimize() override {
        if (hwnd_) ShowWindow(hwnd_, SW_MINIMIZE);
    }
    void maximize() override {
        if (hwnd_) ShowWindow(hwnd_, SW_MAXIMIZE);
    }
    void restore() override {
        if (hwnd_) ShowWindow(hwnd_, SW_RESTORE);
    }
    bool is_maximized() const override { return hwnd_ && IsZoomed(hwnd_); }
    bool is_minimized() const override { return hwnd_ && IsIconic(hwnd_); }
    // Only sets the flag that the next pump_events() reports. It does not end a running
    // wait_events(); that takes wake() as well.
    void request_close() override { close_requested_ = true; }

    void move_by(int dx, int dy) override {
        if (!hwnd_) return;
        RECT r{};
        GetWindowRect(hwnd_, &r);
        set_position(r.left + dx, r.top + dy);
    }

    // The rectangle is in client coordinates, since the hit test converts the cursor position to
    // those before comparing. The lock keeps a reader from seeing a half-written rectangle.
    void set_drag_area(const int_rect& r) override {
        std::lock_guard lock(drag_mutex_);
        drag_ = r;
    }

    int_rect drag_area() const override {
        std::lock_guard lock(drag_mutex_);
        return drag_;
    }

    void raise() override {
        if (hwnd_) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }

    // The region has a fixed size, so it must be rebuilt when the window's size or DPI changes;
    // WM_SIZE and WM_DPICHANGED call this for that reason, with false for a maximised window.
    void set_rounded_corners(bool on) override {
        rounded_ = on;
        if (!hwnd_) return;
        DWORD preference = k_corner_default;
        if (on) {
            const int r = win32::corner_radius(window_dpi(hwnd_));
            RECT wr{};
            GetWindowRect(hwnd_, &wr);
            // The region leaves out its right and bottom edges, so 1 is added: an 800 by 600
            // window passes 801 and 601. Without it the last column and row would be cut off.
            HRGN region = CreateRoundRectRgn(0, 0, wr.right - wr.left + 1, wr.bottom - wr.top + 1, r, r);
            // The window owns the region from here on.
            if (region && !SetWindowRgn(hwnd_, region, TRUE)) DeleteObject(region);
            preference = k_corner_round;
        } else {
            SetWindowRgn(hwnd_, nullptr, TRUE);
        }
        // Windows versions without this attribute return an error, which is ignored; the region
        // set above still shapes the window there.
        DwmSetWindowAttribute(hwnd_, k_dwm_corner_preference, &preference, sizeof preference);
    }

    bool rounded_corners() const override { return rounded_; }

    ImTextureID create_texture_rgba(const unsigned char* rgba, int width, int height,
                                    int row_pitch) override {
        // A row_pitch of 0 means tightly packed rows. At width 100 a row needs 400 bytes, so a
        // pitch of 512 is accepted and 399 is refused, as it would make rows overlap.
        if (!device_ || !rgba || width <= 0 || height <= 0 || (row_pitch != 0 && row_pitch < width * 4))
            return ImTextureID{};
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA init{};
        init.pSysMem = rgba;
        init.SysMemPitch = static_cast<UINT>(row_pitch != 0 ? row_pitch : width * 4);
        ID3D11Texture2D* texture = nullptr;
        // Direct3D copies the pixels during this call, so the caller may free rgba afterwards.
        if (FAILED(device_->CreateTexture2D(&desc, &init, &texture))) return ImTextureID{};
        D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = desc.Format;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        ID3D11ShaderResourceView* srv = nullptr;
        if (FAILED(device_->CreateShaderResourceView(texture, &view, &srv))) {
            texture->Release();
            return ImTextureID{};
        }
        // The map holds one reference to the view and one to its texture until release_texture()
        // or destroy() drops both.
        textures_[srv] = texture;
        return static_cast<ImTextureID>(srv);
    }

    // The handle is the shader resource view the renderer binds, so a texture keeps its size.
    bool update_texture_rgba(ImTextureID texture, const unsigned char* rgba, int width, int height,
                             int row_pitch) override {
        // The handle is looked up before it is used, so an unknown or already released one gives
        // false and is never dereferenced.
        auto it = textures_.find(static_cast<ID3D11ShaderResourceView*>(texture));
        if (it == textures_.end() || !rgba || (row_pitch != 0 && row_pitch < width * 4)) return false;
        D3D11_TEXTURE2D_DESC desc{};
        it->second->GetDesc(&desc);
        if (width != static_cast<int>(desc.Width) || height != static_cast<int>(desc.Height)) return false;
        // A null box replaces the whole image, which is why the size had to match exactly.
        // UpdateSubresource needs the default usage chosen at creation.
        context_->UpdateSubresource(it->second, 0, nullptr, rgba,
                                    static_cast<UINT>(row_pitch != 0 ? row_pitch : width * 4), 0);
        return true;
    }

    // Ignores unknown handles. ImGui draw data that still refers to the texture must not be
    // rendered after this, because the view may be gone.
    void release_texture(ImTextureID texture) override {
        auto it = textures_.find(static_cast<ID3D11ShaderResourceView*>(texture));
        if (it == textures_.end()) return;
        it->first->Release();
        it->second->Release();
        textures_.erase(it);
    }

    std::size_t texture_count() const override { return textures_.size(); }

    bool rebuild_fonts_texture() override {
        if (!backends_ || ImGui::GetCurrentContext() == nullptr) return false;
        // The DX11 back end builds the font texture with its device objects.
        ImGui_ImplDX11_InvalidateDeviceObjects();
        return ImGui_ImplDX11_CreateDeviceObjects();
    }

private:
    // Width and height stay 0 in the description, so DXGI takes them from the window's client
    // area. On failure, objects already made stay in the members for destroy() to release.
    bool create_device() {
        DXGI_SWAP_CHAIN_DESC sd{};
        sd.BufferCount = 2;
        sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.BufferDesc.RefreshRate.Numerator = 60;
        sd.BufferDesc.RefreshRate.Denominator = 1;
        sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        sd.OutputWindow = hwnd_;
        sd.SampleDesc.Count = 1;
        sd.Windowed = TRUE;
        sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
        D3D_FEATURE_LEVEL got{};
        HRESULT hr =
            D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                                          D3D11_SDK_VERSION, &sd, &swap_chain_, &device_, &got, &context_);
        // The WARP software renderer is tried only when the hardware driver type is unsupported;
        // other errors fail at once.
        if (hr == DXGI_ERROR_UNSUPPORTED)
            hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2,
                                               D3D11_SDK_VERSION, &sd, &swap_chain_, &device_, &got,
                                               &context_);
        return SUCCEEDED(hr) && create_render_target();
    }

    bool create_render_target() {
        ID3D11Texture2D* back = nullptr;
        if (FAILED(swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back)))) return false;
        const HRESULT hr = device_->CreateRenderTargetView(back, nullptr, &rtv_);
        // GetBuffer added a reference, and the view keeps its own. Holding this one would make a
        // later ResizeBuffers fail.
        back->Release();
        return SUCCEEDED(hr);
    }

    // The CPU cannot map the back buffer directly, so it is copied into a staging texture of equal
    // size and format. *zero_size is written only for an empty buffer, which tells read_back() to
    // skip the GDI fallback.
    bool read_back_buffer(pixel_image& out, bool* zero_size) {
        if (!swap_chain_ || !device_ || !context_) return false;
        ID3D11Texture2D* back = nullptr;
        if (FAILED(swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back)))) return false;
        D3D11_TEXTURE2D_DESC desc{};
        back->GetDesc(&desc);
        if (desc.Width == 0 || desc.Height == 0) {
            back->Release();
            *zero_size = true;
            return false;
        }
        // A staging texture may not have bind flags, so those copied from the back buffer are
        // cleared.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging))) {
            back->Release();
            return false;
        }
        context_->CopyResource(staging, back);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Map waits until the GPU has finished the copy. RowPitch can exceed width * 4, so it is
        // passed along instead of being computed.
        if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            out = win32::image_from_mapped(mapped.pData, mapped.RowPitch, static_cast<int>(desc.Width),
                                           static_cast<int>(desc.Height), desc.Format);
            context_->Unmap(staging, 0);
        }
        staging->Release();
        back->Release();
        return !out.pixels.empty();
    }

    // What the window shows, as a 32-bit top-down DIB (blue first).
    bool read_back_gdi(pixel_image& out) {
        RECT rc{};
        GetClientRect(hwnd_, &rc);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        if (w <= 0 || h <= 0) return false;
        HDC window_dc = GetDC(hwnd_);
        if (!window_dc) return false;
        HDC memory_dc = CreateCompatibleDC(window_dc);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the first row in memory the top one; a positive height would
        // give the image upside down.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib =
            memory_dc ? CreateDIBSection(window_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        bool captured = false;
        if (dib && bits) {
            HGDIOBJ previous = SelectObject(memory_dc, dib);
            // PrintWindow asks the window to draw itself into the bitmap; if that fails, BitBlt
            // copies from the window's device context.
            captured = PrintWindow(hwnd_, memory_dc, PW_CLIENTONLY) ||
                       BitBlt(memory_dc, 0, 0, w, h, window_dc, 0, 0, SRCCOPY);
            if (captured) {
                // GDI may batch drawing calls, so they are flushed before the bitmap's memory is
                // read directly. Rows of 32-bit pixels need no padding, hence the pitch of w * 4.
                GdiFlush();
                out = win32::image_from_mapped(bits, static_cast<unsigned>(w) * 4, w, h,
                                               DXGI_FORMAT_B8G8R8A8_UNORM);
            }
            // A bitmap still selected into a device context cannot be deleted, so the previous one
            // is put back first.
            SelectObject(memory_dc, previous);
        }
        if (dib) DeleteObject(dib);
        if (memory_dc) DeleteDC(memory_dc);
        ReleaseDC(hwnd_, window_dc);
        return captured && !out.pixels.empty();
    }

    // ImGui sees each message first and may consume it. self is null for messages sent while
    // destroy() runs, so cases that use it must check.
    static LRESULT CALLBACK host_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
        auto* self = reinterpret_cast<win32_layer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) self = creating_;
        switch (msg) {
        case WM_CLOSE:
            // The host ends the GUI and destroys the window itself.
            if (self) self->close_requested_ = true;
            return 0;
        // pump_events() turns the resulting WM_QUIT into a close request, so a window destroyed
        // from outside also ends the GUI.
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_SIZE:
            // A minimised size is not recorded, so the swap chain keeps its buffers until the
            // window returns.
            if (wparam == SIZE_MINIMIZED || !self) return 0;
            // Only the latest size is kept, so many WM_SIZE messages between two frames cost one
            // buffer resize.
            self->pending_w_ = LOWORD(lparam);
            self->pending_h_ = HIWORD(lparam);
            // hwnd_ is still null while CreateWindowExW runs, and the corners are left alone then.
            // A maximised window gets square ones.
            if (self->hwnd_) self->set_rounded_corners(wparam != SIZE_MAXIMIZED);
            return 0;
        case WM_GETMINMAXINFO: {
            // A maximised borderless window covers the work area and leaves the task bar visible.
            RECT monitor{};
            const RECT work = work_rect(hwnd, &monitor);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMaxSize = {work.right - work.left, work.bottom - work.top};
            // The position counts from the monitor's corner, not the desktop's: with the monitor
            // at 1920 and the work area at 1980, x is 60.
            info->ptMaxPosition = {work.left - monitor.left, work.top - monitor.top};
            return 0;
        }
        // The casts to short keep the sign of positions left of or above the primary monitor: a
        // low word of 65436 becomes -100.
        case WM_NCHITTEST: {
            // The chrome's drag area acts as the caption, so the system moves the window.
            POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            if (self && ScreenToClient(hwnd, &p) && self->drag_area().contains(p.x, p.y)) return HTCAPTION;
            break;
        }
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of wparam internally, so they are masked off before
            // comparing.
            if ((wparam & 0xfff0) == SC_KEYMENU) return 0;  // Alt opens no system menu
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // Takes the rectangle Windows proposes for the new DPI. A changed size sends WM_SIZE
            // from within this call; the corners are redone below so they also follow when the
            // size stays the same.
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            if (self) {
                self->dpi_ = HIWORD(wparam);
                self->set_rounded_corners(!IsZoomed(hwnd));
            }
            break;
        }
        default: break;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    // One per thread, so windows being created on two threads at once do not receive each other's
    // messages.
    static thread_local win32_layer* creating_;

    HANDLE wake_event_ = nullptr;
    HINSTANCE instance_ = nullptr;
    std::wstring class_name_;
    bool class_registered_ = false;
    HWND hwnd_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain* swap_chain_ = nullptr;
    ID3D11RenderTargetView* rtv_ = nullptr;
    bool backends_ = false;
    // Set by present() and cleared once a test present in pump_events() no longer reports
    // occlusion.
    bool occluded_ = false;
    bool rounded_ = false;
    unsigned dpi_ = 0;
    // The client size from the last WM_SIZE, waiting for take_pending_resize(); 0 means none.
    UINT pending_w_ = 0, pending_h_ = 0;
    std::atomic<bool> close_requested_{false};
    mutable std::mutex drag_mutex_;
    int_rect drag_{};
    std::unordered_map<ID3D11ShaderResourceView*, ID3D11Texture2D*> textures_;
};

thread_local win32_layer* win32_layer::creating_ = nullptr;

}  // namespace

// Makes only the layer and its wake event; there is no window until create() is called.
std::unique_ptr<window_layer> make_native_layer() { return std::make_unique<win32_layer>(); }
const char* const native_layer_name = "win32";

}  // namespace qm_window::detail
