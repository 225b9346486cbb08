#pragma once
#include <imgui.h>

#include <cstdint>

// A digest of everything a frame's draw data would put on screen (vertices, indices, commands
// with their clip rectangles and textures, display size), so that a frame identical to the one
// the window shows need not be drawn again.
uint64_t draw_data_digest(const ImDrawData* draw_data);
