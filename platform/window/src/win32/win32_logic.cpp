/*
 * Computes window sizes and the corner radius, and turns mapped pixels and UTF-8 text into the
 * layer's own forms. The functions don't depend on each other, except that the image copy asks the
 * format check for its channel order.
 */
#include "win32_logic.h"

#include <cstring>

namespace qm_window::win32 {

int corner_radius(unsigned dpi) { return static_cast<int>(10.0 * (dpi == 0 ? 96 : dpi) / 96.0); }

SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, unsigned dpi) {
    using adjust_for_dpi_fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // Looked up at the first call and then kept, even when the result is null.
    static const auto adjust_for_dpi = reinterpret_cast<adjust_for_dpi_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT r{0, 0, width, height};
    const BOOL ok = adjust_for_dpi ? adjust_for_dpi(&r, style, FALSE, ex_style, dpi == 0 ? 96 : dpi)
                                   : AdjustWindowRectEx(&r, style, FALSE, ex_style);
    // On failure the client size comes back without any frame added.
    if (!ok) return SIZE{width, height};
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool is_blue_first(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}

pixel_image image_from_mapped(const void* data, unsigned row_pitch, int width, int height,
                              DXGI_FORMAT format) {
    pixel_image out;
    // A pitch below width * 4 would make the row copy read past its row: width 100 needs at least
    // 400.
    if (!data || width <= 0 || height <= 0 || row_pitch < static_cast<unsigned>(width) * 4) return out;
    out.width = width;
    out.height = height;
    out.bytes_per_pixel = 4;
    out.bottom_up = false;
    out.blue_first = is_blue_first(format);
    out.pixels.resize(out.row_pitch() * height);
    const auto* src = static_cast<const unsigned char*>(data);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.pixels.data() + out.row_pitch() * y, src + static_cast<size_t>(row_pitch) * y,
                    out.row_pitch());
    return out;
}

std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty()) return {};
    // The first call measures, the second fills. Passing the length keeps a terminator out of the
    // count.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace qm_window::win32
