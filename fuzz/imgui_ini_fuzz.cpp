// The layout file read at start-up, as the GUI thread reads it (whole file, the sections the
// library cannot hold left out, terminated copy), then a frame whose windows and tables take
// the loaded settings, and the settings written back.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout_settings.h"

namespace {

ImFontAtlas* shared_atlas() {
    static ImFontAtlas* atlas = [] {
        auto* a = new ImFontAtlas();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        a->AddFontDefault();
        a->GetTexDataAsRGBA32(&px, &w, &h);
        a->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        return a;
    }();
    return atlas;
}

volatile size_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImGuiContext* ctx = ImGui::CreateContext(shared_atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    const std::string text =
        usable_layout_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!text.empty()) ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
    ImGui::NewFrame();
    // Names a layout file of this program holds, and one the input may have made up.
    for (const char* name :
         {"Debug##Default", "da_radi", "Logger", "Cue", "GPS Trace##LoggerGPSTrace", "a"}) {
        ImGui::Begin(name);
        if (ImGui::BeginTable("t", 3,
                              ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                  ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable)) {
            ImGui::TableSetupColumn("x");
            ImGui::TableSetupColumn("y");
            ImGui::TableSetupColumn("z");
            ImGui::TableHeadersRow();
            ImGui::EndTable();
        }
        ImGui::End();
    }
    ImGui::Render();
    size_t saved = 0;
    g_sink = ImGui::SaveIniSettingsToMemory(&saved) ? saved : 0;
    ImGui::DestroyContext(ctx);
    return 0;
}
