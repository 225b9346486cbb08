#pragma once
// The decisions of the Win32 window layer that need no desktop, kept apart so tests can check
// them where Wine cannot show them (DPI changes, DWM corners).
#include <windows.h>
#include <dxgiformat.h>

#include <string>

#include "qm_window/window_layer.h"

namespace qm_window::win32 {

// Radius of the rounded window region: 10 pixels at 96 DPI, scaled; DPI 0 counts as 96.
int corner_radius(unsigned dpi);

// Outer window size for a client size, with AdjustWindowRectExForDpi when user32 has it
// (Windows 10 1607 and later) and AdjustWindowRectEx otherwise. DPI 0 counts as 96.
SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, unsigned dpi);

// The staging copy's format is blue-first for the two B8G8R8A8 formats only.
bool is_blue_first(DXGI_FORMAT format);

// Top-down copy of mapped pixels (4 bytes each, `row_pitch` bytes per row, padding dropped).
pixel_image image_from_mapped(const void* data, unsigned row_pitch, int width, int height,
                              DXGI_FORMAT format);

std::wstring wide_from_utf8(const std::string& text);

}  // namespace qm_window::win32
