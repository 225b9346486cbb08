#pragma once
// A Dear ImGui context that needs no window: the built-in font, its atlas built with a dummy
// texture id, no settings file. For tests, fuzz targets and benchmarks that drive frames
// themselves.
#include <imgui.h>

#include <cstdint>

inline ImGuiContext* qm_imgui_headless_context(ImVec2 display_size) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    return ctx;
}
