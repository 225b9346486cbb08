#pragma once
// Dear ImGui's item hooks, forwarded to one listener at a time (the UI test driver).
// With no listener installed the hooks are switched off in every context.
#include <imgui.h>
#include <imgui_internal.h>

namespace qm_imgui_hooks {

class item_listener {
public:
    virtual ~item_listener() = default;
    virtual void on_item_add(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) = 0;
    virtual void on_item_info(ImGuiContext* ctx, ImGuiID id, const char* label,
                              ImGuiItemStatusFlags flags) = 0;
};

// Installs (or, with nullptr, removes) the listener; safe from any thread. A context's hook
// flag follows at its next notify_before_new_frame, or at once with `enable_for` called on the
// context's own thread.
void set_listener(item_listener* listener);
item_listener* listener();

// Frame boundaries, reported by the host's frame loop on the GUI thread: after the platform
// back end has filled the input state and before ImGui::NewFrame, and after ImGui::Render.
// The UI test driver injects its input in the first and collects the frame's items in the second.
class frame_listener {
public:
    virtual ~frame_listener() = default;
    virtual void before_new_frame(ImGuiContext* ctx) = 0;
    virtual void after_render(ImGuiContext* ctx) = 0;
    // GUI thread, after after_render: the listener needs more frames soon (a test waits on
    // them), so a loop that would idle keeps rendering.
    virtual bool wants_frames() { return false; }
};

void set_frame_listener(frame_listener* listener);
void notify_before_new_frame(ImGuiContext* ctx);
void notify_after_render(ImGuiContext* ctx);
bool listener_wants_frames();

// The frame loop's wake-up, installed by the host while its GUI runs (null removes it). A
// listener calls request_frame() from its own thread before it waits on frames.
void set_frame_waker(void (*waker)());
void request_frame();

// Turns the item hooks of `ctx` on or off to match whether a listener is installed.
void enable_for(ImGuiContext* ctx);

}  // namespace qm_imgui_hooks
