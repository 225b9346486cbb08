#include "font_builder.h"

namespace {
// Looked up before any thread of ours runs.
const ImFontBuilderIO* const g_builder = ImFontAtlasGetBuilderForStbTruetype();
}  // namespace

const ImFontBuilderIO* qm_imgui_font_builder() { return g_builder; }
