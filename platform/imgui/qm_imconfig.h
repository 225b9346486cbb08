#pragma once
// Our Dear ImGui build configuration (included by every ImGui translation unit).

// Item hooks: production builds forward them to nothing; the UI test driver listens.
#define IMGUI_ENABLE_TEST_ENGINE

// Large tables (thousands of file rows) need more than 64k vertices per draw list.
#define ImDrawIdx unsigned int

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS

// The font atlas builder's rectangle packer and rasteriser are built by glyph_rendering.cpp,
// which renders the glyphs on several threads.
#define IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
#define IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION

// The current context is per thread: a font atlas can then be built on another thread while
// the GUI thread runs its context (every allocation goes through the current context's
// counter), and a thread that has set no context of its own uses none.
// Constant-initialised and, in the shared library, local to it: a use is a plain thread-local
// load, with no initialisation check.
struct ImGuiContext;
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((visibility("hidden")))
#endif
extern thread_local constinit ImGuiContext* qm_imgui_current_context;
#define GImGui qm_imgui_current_context
