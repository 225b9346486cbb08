#pragma once
// Our Dear ImGui build configuration (included by every ImGui translation unit).

// Item hooks: production builds forward them to nothing; the UI test driver listens.
#define IMGUI_ENABLE_TEST_ENGINE

// Large tables (thousands of file rows) need more than 64k vertices per draw list.
#define ImDrawIdx unsigned int

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
