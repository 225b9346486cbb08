#pragma once
#include "qm_window/window_layer.h"

namespace qm_window::detail {

// The build's own window: sdl on Linux, win32 on Windows.
std::unique_ptr<window_layer> make_native_layer();
extern const char* const native_layer_name;

}  // namespace qm_window::detail
