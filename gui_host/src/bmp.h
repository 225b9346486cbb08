#pragma once
#include <cstdint>

// Writes a 24-bit bottom-up BMP from a top-down 4-bytes-per-pixel image. `blue_first`: the
// source is B,G,R,A (else R,G,B,A). Refuses (false, no file) bad arguments; true when every
// byte was written.
bool write_bmp(const char* path, const uint8_t* pixels, int width, int height, int pitch, bool blue_first);
