/*
 * Passes Dear ImGui's item hooks and the host's frame boundaries on to listeners held in atomic
 * pointers. A store with release order pairs with the acquire load at each use, so a thread that
 * sees a listener also sees it constructed. Nothing is owned here: a listener must outlive the
 * calls made on it.
 */
#include "item_hooks.h"

#include <atomic>

namespace qm_imgui_hooks {
namespace {
std::atomic<item_listener*> g_listener{nullptr};
std::atomic<frame_listener*> g_frame_listener{nullptr};
std::atomic<void (*)()> g_frame_waker{nullptr};
}  // namespace

void set_frame_listener(frame_listener* l) { g_frame_listener.store(l, std::memory_order_release); }

void notify_before_new_frame(ImGuiContext* ctx) {
    // Done before the listener runs and before NewFrame, so the hooks of the coming frame already
    // match the installed listener.
    enable_for(ctx);
    if (auto* l = g_frame_listener.load(std::memory_order_acquire)) l->before_new_frame(ctx);
}

void notify_after_render(ImGuiContext* ctx) {
    if (auto* l = g_frame_listener.load(std::memory_order_acquire)) l->after_render(ctx);
}

bool listener_wants_frames() {
    auto* l = g_frame_listener.load(std::memory_order_acquire);
    return l && l->wants_frames();
}

void set_frame_waker(void (*waker)()) { g_frame_waker.store(waker, std::memory_order_release); }

void request_frame() {
    if (auto* w = g_frame_waker.load(std::memory_order_acquire)) w();
}

void set_listener(item_listener* l) {
    // The context's flag is left to its own thread (notify_before_new_frame, enable_for):
    // the listener is often installed from a test thread while the GUI thread runs.
    g_listener.store(l, std::memory_order_release);
}

item_listener* listener() { return g_listener.load(std::memory_order_acquire); }

void enable_for(ImGuiContext* ctx) {
    if (ctx) ctx->TestEngineHookItems = listener() != nullptr;
}

}  // namespace qm_imgui_hooks

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    // The listener may have been removed since the context's flag was set, so it is looked up and
    // tested on each call.
    if (auto* l = qm_imgui_hooks::listener()) l->on_item_add(ctx, bb, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
    if (auto* l = qm_imgui_hooks::listener()) l->on_item_info(ctx, id, label, flags);
}

// Dear ImGui refers to this and the next function when its test engine hooks are compiled in, so
// both must exist for the program to link.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
