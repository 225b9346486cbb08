// SDL2 + OpenGL 3 layer (in progress).
#include "layers.h"

namespace qm_window::detail {
std::unique_ptr<window_layer> make_sdl_layer() { return make_headless_layer(); }
}  // namespace qm_window::detail
