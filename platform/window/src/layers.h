#pragma once
#include "qm_window/window_layer.h"

namespace qm_window::detail {

std::unique_ptr<window_layer> make_sdl_layer();

}  // namespace qm_window::detail
