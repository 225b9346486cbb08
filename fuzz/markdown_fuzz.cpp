// Renders arbitrary bytes as markdown into a headless Dear ImGui frame; the first byte picks
// the window width, so wrapping and tables meet narrow and wide columns. Any imbalance the
// renderer leaves on Dear ImGui's stacks stops the run.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "headless_context.h"
#include "qm_md/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ImGuiContext* ctx = qm_imgui_headless_context(ImVec2(1024, 768));
    ImGui::SetCurrentContext(ctx);
    const float width = size > 0 ? 40.0f + static_cast<float>(data[0]) * 3.0f : 300.0f;
    const char* text = reinterpret_cast<const char*>(data);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 700));
    ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoTitleBar);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const int ids = window->IDStack.Size;
    const float indent = window->DC.Indent.x;
    const int colours = ctx->ColorStack.Size;
    qm_md::renderer md;
    md.print(text, text + size);
    if (window->IDStack.Size != ids || window->DC.Indent.x != indent || ctx->ColorStack.Size != colours ||
        ctx->CurrentTable != nullptr)
        abort();
    ImGui::End();
    ImGui::Render();
    return 0;
}
