// The per-thread current context that qm_imconfig.h names as Dear ImGui's.
#include <imgui.h>

constinit thread_local ImGuiContext* qm_imgui_current_context = nullptr;
