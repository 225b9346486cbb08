#pragma once
// Dear ImGui's atlas builder, looked up once as the program loads. An atlas built without one
// named has Dear ImGui look it up again, which writes a process-wide static: atlases built on
// two threads at a time (the GUI thread's own and one beside it) must both name it.
#include <imgui.h>
#include <imgui_internal.h>

const ImFontBuilderIO* qm_imgui_font_builder();
