/*
 * Hooks the UI language into Dear ImGui's settings file through a handler whose UserData points at
 * the host state. On load, open_entry accepts the section's one entry and read_line stores its
 * value in that state. On save, write_all prints the value back in the form read_line parses.
 */
#include "language_setting.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "gui_host/host.h"

namespace {

constexpr const char* k_entry = "Language";

void* open_entry(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    // Any non-null value marks our entry; the state comes from the handler.
    return std::strcmp(name, k_entry) == 0 ? const_cast<char*>(k_entry) : nullptr;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler* handler, void*, const char* line) {
    int value = -1;
    // A value no build knows (a damaged or foreign file) leaves the default.
    if (std::sscanf(line, "Value=%d", &value) == 1 && value >= 0 && value < qm_gui_language_count)
        static_cast<gui_host_state*>(handler->UserData)->language = static_cast<qm_gui_language>(value);
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const auto* state = static_cast<const gui_host_state*>(handler->UserData);
    out->appendf("[%s][%s]\nValue=%d\n\n", handler->TypeName, k_entry,
                 static_cast<int>(state->language.load()));
}

}  // namespace

void add_language_setting_handler(gui_host_state& state) {
    ImGuiSettingsHandler h;
    h.TypeName = "QmdevGui";
    // ImGui matches a section to its handler by this hash, so it has to be taken from TypeName.
    h.TypeHash = ImHashStr(h.TypeName);
    h.ReadOpenFn = open_entry;
    h.ReadLineFn = read_line;
    h.WriteAllFn = write_all;
    // Kept as a raw pointer: the state must outlive the context's loading and saving of settings.
    h.UserData = &state;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(h);
}
