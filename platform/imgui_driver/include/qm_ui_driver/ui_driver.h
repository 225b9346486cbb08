#pragma once
// UI test driver: records every item Dear ImGui submits and lets a test thread act on them as
// a person would (move the mouse, click, type, press keys, scroll) while the GUI thread runs.
//
// The GUI thread's frame loop must report its frame boundaries through qm_imgui_hooks
// (notify_before_new_frame / notify_after_render); the driver installs itself as the item and
// frame listener for as long as it lives (one driver at a time). Input is injected in
// before_new_frame, after the platform back end wrote the real input, so the driver's values
// win; once a test injected anything the driver keeps the mouse and the keys it touched until
// release_input() or destruction.
//
// Every public member is safe to call from any thread except the GUI thread itself (the waits
// would stall the frames they wait for). Every wait has a time-out and never hangs.
#include <imgui.h>

#include <cfloat>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "item_hooks.h"

namespace qm_ui_driver {

using duration = std::chrono::milliseconds;
inline constexpr duration default_timeout{10000};

// One item of one frame.
struct item_info {
    ImGuiID id = 0;
    std::string label;        // full label from ImGui's item info ("OK##ok"), empty if none
    std::string window;       // name of the window the item belongs to
    std::string root_window;  // name of that window's root window (same for top-level ones)
    ImGuiID popup_id = 0;     // for a popup window: the ID it was opened with
    ImGuiID parent_window_id = 0;
    ImGuiID window_id = 0;
    ImVec2 min, max;                  // item rectangle, screen coordinates
    ImVec2 visible_min, visible_max;  // rectangle clipped to the window (empty when clipped away)
    ImGuiItemStatusFlags status = 0;  // ImGuiItemStatusFlags_* from the item info
    int item_flags = 0;               // ImGuiItemFlags_* in effect when the item was added
    bool has_info = false;            // the widget reported a label and status
    std::uint64_t frame = 0;          // driver frame number the record comes from

    bool visible() const { return visible_max.x > visible_min.x && visible_max.y > visible_min.y; }
    ImVec2 center() const;  // centre of the visible rectangle
    bool disabled() const;
    bool checkable() const { return (status & ImGuiItemStatusFlags_Checkable) != 0; }
    bool checked() const { return (status & ImGuiItemStatusFlags_Checked) != 0; }
    bool openable() const { return (status & ImGuiItemStatusFlags_Openable) != 0; }
    bool opened() const { return (status & ImGuiItemStatusFlags_Opened) != 0; }
    bool hovered() const { return (status & ImGuiItemStatusFlags_HoveredRect) != 0; }
};

// Text of a label up to its first "##" (what ImGui shows).
std::string_view visible_label(std::string_view label);
// The ID ImGui gives `label` submitted at the top of window `window` (no pushed IDs), e.g. for
// invisible buttons, which report no label.
ImGuiID id_in_window(std::string_view window, std::string_view label);

class ui_driver final : public qm_imgui_hooks::item_listener, public qm_imgui_hooks::frame_listener {
public:
    ui_driver();  // installs the hooks
    // Removes the hooks and waits (up to 1 s) for callbacks in progress on the GUI thread.
    ~ui_driver() override;
    ui_driver(const ui_driver&) = delete;
    ui_driver& operator=(const ui_driver&) = delete;

    // --- frames -------------------------------------------------------------------------------
    // Number of frames completed (after_render) since the driver was installed.
    std::uint64_t frame_count() const;
    // Waits until `n` more frames have completed. False on time-out.
    bool wait_frames(int n, duration timeout = default_timeout);

    // --- finding items (in the latest completed frame; waits for the item to appear) ----------
    // `query` matches, in this order: the full label; the visible label (before "##");
    // "window/label" with either form of the label, where window is the item's window name, its
    // root window's name or, for a popup opened with BeginPopup(str_id) at the top of its
    // parent window, that str_id; and, for "window/label", the ID id_in_window(window, label).
    // With several matches the first submitted wins.
    std::optional<item_info> find(std::string_view query, duration timeout = default_timeout);
    std::optional<item_info> find_id(ImGuiID id, duration timeout = default_timeout);
    // Non-waiting forms.
    std::optional<item_info> try_find(std::string_view query) const;
    std::vector<item_info> items() const;  // every item of the latest frame
    bool exists(std::string_view query) const { return try_find(query).has_value(); }

    // Waits until no item matches `query` (a popup closed, a panel changed). False on time-out.
    bool wait_gone(std::string_view query, duration timeout = default_timeout);

    std::optional<bool> is_disabled(std::string_view query, duration timeout = default_timeout);
    // Set only for checkable items (checkbox, radio, selectable, menu item).
    std::optional<bool> is_checked(std::string_view query, duration timeout = default_timeout);

    // --- acting (each returns once the frames carrying the input have completed) -------------
    bool move_mouse(ImVec2 pos, duration timeout = default_timeout);
    // Finds the item (waiting until it is visible) and moves the mouse to the centre of its
    // visible part. The acting calls below that take a query find their item the same way.
    bool move_to(std::string_view query, duration timeout = default_timeout);
    // Move (one frame), press (next frame), release (a later frame).
    bool click(std::string_view query, int button = 0, duration timeout = default_timeout);
    bool click_at(ImVec2 pos, int button = 0, duration timeout = default_timeout);
    bool double_click(std::string_view query, duration timeout = default_timeout);
    // Hold and release the button at the current position (for drags with move_mouse between).
    bool mouse_down(int button = 0, duration timeout = default_timeout);
    bool mouse_up(int button = 0, duration timeout = default_timeout);
    // Presses the left button on the item, moves to `to` in a few steps and releases there.
    bool drag(std::string_view query, ImVec2 to, duration timeout = default_timeout);
    // Adds wheel units (positive dy scrolls up, as a wheel turned away) at the current position.
    bool scroll(float dy, float dx = 0.0f, duration timeout = default_timeout);
    bool scroll_at(std::string_view query, float dy, duration timeout = default_timeout);
    // Queues UTF-8 text for the focused widget in one frame (io.AddInputCharactersUTF8).
    bool type_text(std::string_view utf8, duration timeout = default_timeout);
    // Clicks the item, then types (for input fields).
    bool type_into(std::string_view query, std::string_view utf8, duration timeout = default_timeout);
    // Presses and releases a key (ImGuiKey_*, mapped through io.KeyMap), with optional
    // modifiers (ImGuiKeyModFlags_*) held around it.
    bool press_key(ImGuiKey key, int mods = 0, duration timeout = default_timeout);
    // Same with a raw io.KeysDown index (keys ImGui 1.86 has no ImGuiKey for).
    bool press_key_index(int key_index, int mods = 0, duration timeout = default_timeout);

    // Holds modifiers (ImGuiKeyModFlags_*) from the next frame on, for clicks and drags made
    // meanwhile; 0 lets them go.
    bool hold_mods(int mods, duration timeout = default_timeout);
    // Stops overriding the mouse and keys; the back end's input counts again.
    void release_input();

    // Runs `fn` on the GUI thread between two frames, for reading or setting state the GUI
    // thread owns. False on time-out, and then `fn` never runs.
    bool run_between_frames(std::function<void()> fn, duration timeout = default_timeout);

    // frame_listener / item_listener (GUI thread)
    void before_new_frame(ImGuiContext* ctx) override;
    void after_render(ImGuiContext* ctx) override;
    bool wants_frames() override;
    void on_item_add(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) override;
    void on_item_info(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) override;

private:
    enum class step_kind { move, button, wheel, text, key, mods, call, idle };
    struct step {
        step_kind kind = step_kind::idle;
        ImVec2 pos{};
        int index = 0;        // button or key index
        bool mapped = false;  // key index is an ImGuiKey to map through io.KeyMap
        bool down = false;
        ImVec2 wheel{};
        std::string text;
        int mods = 0;
        std::function<void()> call;
        std::uint64_t seq = 0;
    };

    std::uint64_t push_steps(std::vector<step> steps);
    bool wait_done(std::uint64_t seq, duration timeout);
    bool wait_until(const std::function<bool()>& pred, duration timeout);
    std::optional<item_info> find_visible(std::string_view query, duration timeout);
    std::optional<item_info> match_locked(std::string_view query) const;
    std::optional<item_info> find_if_locked(ImGuiID id) const;
    void apply_state(ImGuiIO& io);

    std::atomic<int> calls_{0};    // callbacks in progress (for the destructor)
    std::atomic<int> waiters_{0};  // test threads waiting on frames
    mutable std::mutex mutex_;
    std::condition_variable frame_cv_;
    // Published by after_render.
    std::vector<item_info> last_items_;
    std::uint64_t frames_ = 0;
    std::uint64_t done_seq_ = 0;
    // Written by the test thread, consumed by before_new_frame.
    std::deque<step> queue_;
    std::uint64_t next_seq_ = 0;
    bool released_ = false;

    // GUI thread only.
    ImGuiContext* ctx_ = nullptr;
    std::vector<item_info> building_;
    std::unordered_map<ImGuiID, std::size_t> building_index_;
    std::uint64_t applied_seq_ = 0;
    bool active_ = false;  // the driver owns the mouse
    ImVec2 mouse_pos_{-FLT_MAX, -FLT_MAX};
    bool mouse_down_[5] = {};
    std::vector<int> keys_held_;  // raw KeysDown indices
    std::vector<int> keys_to_clear_;
    int mods_ = 0;
    bool mods_active_ = false;
};

}  // namespace qm_ui_driver
