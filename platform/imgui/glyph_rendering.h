#pragma once
// How many threads Dear ImGui's font atlas builder renders the glyphs on (glyph_rendering.cpp).

// At most `threads` (1: the building thread alone; 0 counts as 1), never more than the machine
// has cores. Any thread; takes effect from the next glyph rendering on. The default is 4.
void qm_imgui_set_glyph_threads(unsigned threads);
unsigned qm_imgui_glyph_threads();
