/*
 * Turns calls from test threads into input steps and runs them inside the GUI thread's frames. An
 * acting call queues numbered steps and waits; before_new_frame takes one step per frame and
 * writes it into ImGuiIO, the item hooks then record what is submitted, and after_render publishes
 * the records with the number of the last applied step and wakes the waiters. The queue and the
 * published results are shared under mutex_, while the held mouse, keys and half-built item list
 * belong to the GUI thread.
 */
#include "qm_ui_driver/ui_driver.h"

#include <algorithm>
#include <thread>

namespace qm_ui_driver {

namespace {
// Counts a scope in and out, so that early returns are counted out too. It serves both the
// callbacks in progress and the waiting threads.
struct call_guard {
    std::atomic<int>& n;
    explicit call_guard(std::atomic<int>& c) : n(c) { n.fetch_add(1, std::memory_order_acq_rel); }
    ~call_guard() { n.fetch_sub(1, std::memory_order_acq_rel); }
};
}  // namespace

ImVec2 item_info::center() const {
    return ImVec2((visible_min.x + visible_max.x) * 0.5f, (visible_min.y + visible_max.y) * 0.5f);
}

bool item_info::disabled() const { return (item_flags & ImGuiItemFlags_Disabled) != 0; }

std::string_view visible_label(std::string_view label) {
    const auto pos = label.find("##");
    return pos == std::string_view::npos ? label : label.substr(0, pos);
}

ImGuiID id_in_window(std::string_view window, std::string_view label) {
    // A window's ID is the hash of its name with seed 0, and that ID seeds the hash of the labels
    // directly inside it.
    const ImGuiID seed = ImHashStr(window.data(), window.size(), 0);
    return ImHashStr(label.data(), label.size(), seed);
}

ui_driver::ui_driver() {
    qm_imgui_hooks::set_listener(this);
    qm_imgui_hooks::set_frame_listener(this);
}

ui_driver::~ui_driver() {
    // Both hooks go before the count is watched; otherwise new frames would keep raising it.
    qm_imgui_hooks::set_frame_listener(nullptr);
    qm_imgui_hooks::set_listener(nullptr);
    // A GUI thread that is still running may be inside one of the callbacks: let it leave.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (calls_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
}

std::uint64_t ui_driver::frame_count() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

// The predicate runs with mutex_ held, so it may read the published fields but must not lock
// again. It is tested before the first sleep and again at the time-out, so even a zero timeout
// accepts a condition that already holds.
bool ui_driver::wait_until(const std::function<bool()>& pred, duration timeout) {
    // An idle frame loop renders only when asked: it is asked now and keeps rendering while
    // anyone waits here.
    call_guard waiting(waiters_);
    // Asked after waiters_ is raised, so the woken loop finds wants_frames true, and before the
    // lock, so the waker runs without mutex_.
    qm_imgui_hooks::request_frame();
    std::unique_lock lock(mutex_);
    return frame_cv_.wait_for(lock, timeout, pred);
}

bool ui_driver::wants_frames() {
    if (waiters_.load(std::memory_order_acquire) != 0) return true;
    std::lock_guard lock(mutex_);
    // Steps stay queued when their caller times out, so frames are still wanted until the queue is
    // empty.
    return !queue_.empty();
}

bool ui_driver::wait_frames(int n, duration timeout) {
    std::uint64_t target = 0;
    {
        std::lock_guard lock(mutex_);
        // A negative n counts as 0 and succeeds at once. With 41 frames done, n = 2 waits for
        // frame 43.
        target = frames_ + static_cast<std::uint64_t>(std::max(n, 0));
    }
    return wait_until([&] { return frames_ >= target; }, timeout);
}

std::optional<item_info> ui_driver::find_if_locked(ImGuiID id) const {
    for (const item_info& it : last_items_)
        if (it.id == id) return it;
    // Found items are returned as copies because the next after_render replaces last_items_.
    return std::nullopt;
}

std::optional<item_info> ui_driver::match_locked(std::string_view query) const {
    // Among several matches of one rule, the first visible one wins, else the first.
    auto pick = [&](auto&& matches) -> std::optional<item_info> {
        const item_info* first = nullptr;
        for (const item_info& it : last_items_) {
            if (!matches(it)) continue;
            if (it.visible()) return it;
            if (!first) first = &it;
        }
        if (first) return *first;
        return std::nullopt;
    };
    // A full-label match wins over the later rules even when it is clipped away. Items without
    // info have an empty label, and has_info keeps an empty query from matching them.
    if (auto r = pick([&](const item_info& it) { return it.has_info && it.label == query; })) return r;
    if (auto r = pick([&](const item_info& it) { return it.has_info && visible_label(it.label) == query; }))
        return r;
    // "window/label": window names and labels may both contain '/', so try every split.
    for (std::size_t p = query.find('/'); p != std::string_view::npos; p = query.find('/', p + 1)) {
        // The query "a/b/c" is tried as "a" with "b/c", then as "a/b" with "c"; the first split
        // that matches ends the search.
        const std::string_view win = query.substr(0, p);
        const std::string_view lab = query.substr(p + 1);
        // ImHashStr takes length 0 to mean a null-terminated string, so hashing an empty half
        // would read on beyond it.
        if (win.empty() || lab.empty()) continue;
        // A popup's ID is its str_id hashed with the parent window's ID as seed, so the same hash
        // is made here and compared.
        auto in_window = [&](const item_info& it) {
            return it.window == win || it.root_window == win ||
                   (it.popup_id != 0 &&
                    it.popup_id == ImHashStr(win.data(), win.size(), it.parent_window_id));
        };
        if (auto r = pick([&](const item_info& it) {
                return it.has_info && in_window(it) && (it.label == lab || visible_label(it.label) == lab);
            }))
            return r;
        // Reaches widgets that reported no label, since the ID is recorded for them all the same.
        if (auto r = find_if_locked(id_in_window(win, lab))) return r;
    }
    return std::nullopt;
}

std::optional<item_info> ui_driver::try_find(std::string_view query) const {
    std::lock_guard lock(mutex_);
    return match_locked(query);
}

std::vector<item_info> ui_driver::items() const {
    std::lock_guard lock(mutex_);
    return last_items_;
}

std::optional<item_info> ui_driver::find(std::string_view query, duration timeout) {
    std::optional<item_info> found;
    // The last evaluation leaves its result in found, so a time-out returns an empty optional
    // without a check of the wait.
    wait_until([&] { return (found = match_locked(query)).has_value(); }, timeout);
    return found;
}

std::optional<item_info> ui_driver::find_visible(std::string_view query, duration timeout) {
    std::optional<item_info> found;
    wait_until([&] { return (found = match_locked(query)).has_value() && found->visible(); }, timeout);
    // On a time-out found may still hold a match that is clipped away; without the reset callers
    // would aim at an empty rectangle.
    if (found && !found->visible()) found.reset();
    return found;
}

std::optional<item_info> ui_driver::find_id(ImGuiID id, duration timeout) {
    std::optional<item_info> found;
    wait_until([&] { return (found = find_if_locked(id)).has_value(); }, timeout);
    return found;
}

bool ui_driver::wait_gone(std::string_view query, duration timeout) {
    // Before the first completed frame the item list is empty and would make any query look gone.
    return wait_until([&] { return frames_ > 0 && !match_locked(query).has_value(); }, timeout);
}

std::optional<bool> ui_driver::is_disabled(std::string_view query, duration timeout) {
    auto it = find(query, timeout);
    if (!it) return std::nullopt;
    return it->disabled();
}

std::optional<bool> ui_driver::is_checked(std::string_view query, duration timeout) {
    auto it = find(query, timeout);
    if (!it || !it->checkable()) return std::nullopt;
    return it->checked();
}

std::uint64_t ui_driver::push_steps(std::vector<step> steps) {
    std::lock_guard lock(mutex_);
    released_ = false;
    for (step& s : steps) {
        // The numbers start at 1 and follow queue order, so the last one stands for the whole
        // batch: after 7, three steps get 8, 9 and 10, and the caller waits for 10.
        s.seq = ++next_seq_;
        queue_.push_back(std::move(s));
    }
    return next_seq_;
}

bool ui_driver::wait_done(std::uint64_t seq, duration timeout) {
    return wait_until([&] { return done_seq_ >= seq; }, timeout);
}

namespace {
using clock = std::chrono::steady_clock;

// Time left of a budget that started at `start`, never negative.
duration left(clock::time_point start, duration budget) {
    const auto used = std::chrono::duration_cast<duration>(clock::now() - start);
    // With a budget of 10000 ms, 3000 used leaves 7000, and 10250 used leaves 0.
    return used >= budget ? duration{0} : budget - used;
}
}  // namespace

bool ui_driver::move_mouse(ImVec2 pos, duration timeout) {
    step s;
    s.kind = step_kind::move;
    s.pos = pos;
    return wait_done(push_steps({s}), timeout);
}

bool ui_driver::move_to(std::string_view query, duration timeout) {
    const auto start = clock::now();
    auto it = find_visible(query, timeout);
    if (!it) return false;
    // The centre comes from the frame in which the item was found; an item that moves afterwards
    // is not followed.
    return move_mouse(it->center(), left(start, timeout));
}

bool ui_driver::click_at(ImVec2 pos, int button, duration timeout) {
    // before_new_frame indexes mouse_down_ with this number unchecked, so a bad button must be
    // refused before it is queued.
    if (button < 0 || button >= 5) return false;
    step move;
    move.kind = step_kind::move;
    move.pos = pos;
    step press;
    press.kind = step_kind::button;
    press.index = button;
    press.down = true;
    step release = press;
    release.down = false;
    return wait_done(push_steps({move, press, release}), timeout);
}

bool ui_driver::click(std::string_view query, int button, duration timeout) {
    const auto start = clock::now();
    auto it = find_visible(query, timeout);
    if (!it) return false;
    return click_at(it->center(), button, left(start, timeout));
}

bool ui_driver::double_click(std::string_view query, duration timeout) {
    const auto start = clock::now();
    auto it = find_visible(query, timeout);
    if (!it) return false;
    step move;
    move.kind = step_kind::move;
    move.pos = it->center();
    step press;
    press.kind = step_kind::button;
    press.down = true;
    step release = press;
    release.down = false;
    // Both presses fall at the same place with no move between them, as ImGui counts a double
    // click only when they are close in position and time.
    return wait_done(push_steps({move, press, release, press, release}), left(start, timeout));
}

bool ui_driver::drag(std::string_view query, ImVec2 to, duration timeout) {
    const auto start = clock::now();
    auto it = find_visible(query, timeout);
    if (!it) return false;
    const ImVec2 from = it->center();
    std::vector<step> steps;
    step move;
    move.kind = step_kind::move;
    move.pos = from;
    steps.push_back(move);
    step press;
    press.kind = step_kind::button;
    press.down = true;
    steps.push_back(press);
    // Several intermediate positions, as a hand moves, so drag thresholds are crossed.
    constexpr int parts = 4;
    // From x = 100 to x = 200 the moves go to 125, 150, 175 and 200; t ends at 1, so the release
    // happens at the target.
    for (int i = 1; i <= parts; ++i) {
        const float t = float(i) / parts;
        move.pos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        steps.push_back(move);
    }
    step release = press;
    release.down = false;
    steps.push_back(release);
    return wait_done(push_steps(std::move(steps)), left(start, timeout));
}

bool ui_driver::mouse_down(int button, duration timeout) {
    if (button < 0 || button >= 5) return false;
    step s;
    s.kind = step_kind::button;
    s.index = button;
    // The button stays down in the following frames until a release step, release_input or a new
    // context lets it go.
    s.down = true;
    return wait_done(push_steps({s}), timeout);
}

bool ui_driver::mouse_up(int button, duration timeout) {
    if (button < 0 || button >= 5) return false;
    step s;
    s.kind = step_kind::button;
    s.index = button;
    s.down = false;
    return wait_done(push_steps({s}), timeout);
}

bool ui_driver::scroll(float dy, float dx, duration timeout) {
    step s;
    s.kind = step_kind::wheel;
    s.wheel = ImVec2(dx, dy);
    return wait_done(push_steps({s}), timeout);
}

bool ui_driver::scroll_at(std::string_view query, float dy, duration timeout) {
    const auto start = clock::now();
    // The move completes its own frame first, so ImGui knows which window is under the pointer
    // before the wheel arrives.
    if (!move_to(query, timeout)) return false;
    return scroll(dy, 0.0f, left(start, timeout));
}

bool ui_driver::type_text(std::string_view utf8, duration timeout) {
    step s;
    s.kind = step_kind::text;
    // The step keeps its own copy, since it may outlive the caller's text after a time-out.
    s.text = std::string(utf8);
    return wait_done(push_steps({s}), timeout);
}

bool ui_driver::type_into(std::string_view query, std::string_view utf8, duration timeout) {
    const auto start = clock::now();
    if (!click(query, 0, timeout)) return false;
    return type_text(utf8, left(start, timeout));
}

bool ui_driver::press_key(ImGuiKey key, int mods, duration timeout) {
    // The key later indexes io.KeyMap unchecked, so its range is enforced here.
    if (key < 0 || key >= ImGuiKey_COUNT) return false;
    step down;
    down.kind = step_kind::key;
    down.index = key;
    down.mapped = true;
    down.down = true;
    down.mods = mods;
    step up = down;
    up.down = false;
    return wait_done(push_steps({down, up}), timeout);
}

bool ui_driver::press_key_index(int key_index, int mods, duration timeout) {
    if (key_index < 0 || key_index >= int(IM_ARRAYSIZE(ImGuiIO::KeysDown))) return false;
    step down;
    down.kind = step_kind::key;
    down.index = key_index;
    down.down = true;
    down.mods = mods;
    step up = down;
    up.down = false;
    return wait_done(push_steps({down, up}), timeout);
}

// fn runs with mutex_ held, so it must not call members of this driver that take the lock, such as
// items() or push_steps().
bool ui_driver::run_between_frames(std::function<void()> fn, duration timeout) {
    step s;
    s.kind = step_kind::call;
    s.call = std::move(fn);
    const std::uint64_t seq = push_steps({std::move(s)});
    if (wait_done(seq, timeout)) return true;
    // Calls run under the lock as they leave the queue: one still queued is dropped here, one
    // taken from it has finished (a queue cleared by release_input took it unrun).
    std::lock_guard lock(mutex_);
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [&](const step& q) { return q.seq == seq; });
    // A call taken from the queue just before the time-out has run by now, so the result is true
    // although its frame was not finished in time.
    if (queued == queue_.end()) return applied_seq_ >= seq;
    // fn may refer to locals of the caller, so it must not stay queued after this returns.
    queue_.erase(queued);
    return false;
}

bool ui_driver::hold_mods(int mods, duration timeout) {
    step hold;
    hold.kind = step_kind::mods;
    hold.mods = mods;
    return wait_done(push_steps({hold}), timeout);
}

void ui_driver::release_input() {
    {
        std::lock_guard lock(mutex_);
        // Drops the steps not yet applied. What is already held is let go by the next
        // before_new_frame, because that state belongs to the GUI thread.
        queue_.clear();
        released_ = true;
    }
    qm_imgui_hooks::request_frame();
}

// --- GUI thread ---------------------------------------------------------------------------

void ui_driver::before_new_frame(ImGuiContext* ctx) {
    const call_guard guard(calls_);
    if (ctx != ctx_) {
        // A new context (a new GUI run): nothing held carries over.
        ctx_ = ctx;
        active_ = false;
        keys_held_.clear();
        keys_to_clear_.clear();
        mods_active_ = false;
        std::fill(std::begin(mouse_down_), std::end(mouse_down_), false);
    }
    // A frame that was begun but not rendered leaves its records behind; they must not mix with
    // the new frame's.
    building_.clear();
    building_index_.clear();
    if (!ctx) return;

    ImGuiIO& io = ctx->IO;
    std::optional<step> s;
    {
        std::lock_guard lock(mutex_);
        if (released_) {
            released_ = false;
            if (active_) {
                // Leave no pointer behind: a back end without a mouse (headless) would keep it.
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                for (bool& down : io.MouseDown) down = false;
            }
            active_ = false;
            std::fill(std::begin(mouse_down_), std::end(mouse_down_), false);
            // The keys move to the clear list so that apply_state writes them as up once; just
            // forgetting them could leave them down in io.
            keys_to_clear_.insert(keys_to_clear_.end(), keys_held_.begin(), keys_held_.end());
            keys_held_.clear();
            // mods_active_ stays set so that apply_state still writes the modifiers as released.
            if (mods_active_) mods_ = 0;
        }
        // One step per frame lets ImGui see a press and its release in different frames; a click
        // therefore takes three.
        if (!queue_.empty()) {
            s = std::move(queue_.front());
            queue_.pop_front();
            // Written under the lock because run_between_frames reads it from a test thread.
            applied_seq_ = s->seq;
            if (s->kind == step_kind::call) s->call();
        }
    }
    if (s) {
        switch (s->kind) {
        case step_kind::move:
            active_ = true;
            mouse_pos_ = s->pos;
            break;
        case step_kind::button:
            active_ = true;
            mouse_down_[s->index] = s->down;
            break;
        case step_kind::wheel:
            // Added to the back end's own wheel value, and without taking over the mouse position.
            io.MouseWheel += s->wheel.y;
            io.MouseWheelH += s->wheel.x;
            break;
        case step_kind::text: io.AddInputCharactersUTF8(s->text.c_str()); break;
        case step_kind::key: {
            const int index = s->mapped ? io.KeyMap[s->index] : s->index;
            // An unmapped key has index -1 in KeyMap and is passed over here.
            if (index >= 0 && index < int(IM_ARRAYSIZE(io.KeysDown))) {
                // Removing the key first keeps a repeated press from entering it twice.
                keys_held_.erase(std::remove(keys_held_.begin(), keys_held_.end(), index), keys_held_.end());
                if (s->down) keys_held_.push_back(index);
                else keys_to_clear_.push_back(index);
            }
            // A key step replaces what hold_mods set, and its release leaves no modifier held.
            mods_ = s->down ? s->mods : 0;
            if (s->mods != 0) mods_active_ = true;
            break;
        }
        case step_kind::mods:
            mods_ = s->mods;
            mods_active_ = true;
            break;
        case step_kind::call:
        case step_kind::idle: break;
        }
    }
    apply_state(io);
}

void ui_driver::apply_state(ImGuiIO& io) {
    if (active_) {
        // Written again in each frame, since the back end may have put the real mouse state there
        // just before.
        io.MousePos = mouse_pos_;
        for (int i = 0; i < 5; ++i) io.MouseDown[i] = mouse_down_[i];
    }
    // A focus change from the desktop (another window mapped on the display) would make
    // NewFrame drop every key, the injected ones included, in the middle of a press.
    if (!keys_held_.empty() || !keys_to_clear_.empty() || mods_active_) io.AppFocusLost = false;
    // Clearing comes before setting: a key let go by release_input and pressed again by a step in
    // the same frame ends up down.
    for (int k : keys_to_clear_) io.KeysDown[k] = false;
    keys_to_clear_.clear();
    for (int k : keys_held_) io.KeysDown[k] = true;
    if (mods_active_) {
        io.KeyCtrl = (mods_ & ImGuiKeyModFlags_Ctrl) != 0;
        io.KeyShift = (mods_ & ImGuiKeyModFlags_Shift) != 0;
        io.KeyAlt = (mods_ & ImGuiKeyModFlags_Alt) != 0;
        io.KeySuper = (mods_ & ImGuiKeyModFlags_Super) != 0;
        // Modifiers written as released once go back to the real keyboard.
        if (mods_ == 0) mods_active_ = false;
    }
}

void ui_driver::after_render(ImGuiContext* ctx) {
    const call_guard guard(calls_);
    if (ctx != ctx_) return;
    std::lock_guard lock(mutex_);
    ++frames_;
    for (item_info& it : building_) it.frame = frames_;
    // The items, the frame count and the step number change under one lock, so a waiter sees them
    // all from the same frame.
    last_items_.swap(building_);
    building_.clear();
    building_index_.clear();
    // A step counts as done only here, so when its caller wakes, last_items_ already shows the
    // frame that received the input.
    done_seq_ = applied_seq_;
    frame_cv_.notify_all();
}

void ui_driver::on_item_add(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    const call_guard guard(calls_);
    // ID 0 marks items without an identity, such as plain text; they could not be looked up or
    // matched with later info.
    if (ctx != ctx_ || id == 0) return;
    item_info it;
    it.id = id;
    it.min = bb.Min;
    it.max = bb.Max;
    // Uses the flags stored for this very item when ImGui's last-item record is about it, else
    // those in effect now.
    it.item_flags = ctx->LastItemData.ID == id ? ctx->LastItemData.InFlags : ctx->CurrentItemFlags;
    if (ImGuiWindow* w = ctx->CurrentWindow) {
        it.window = w->Name;
        it.window_id = w->ID;
        it.root_window = w->RootWindow ? w->RootWindow->Name : w->Name;
        if (w->Flags & ImGuiWindowFlags_Popup) {
            it.popup_id = w->PopupId;
            it.parent_window_id = w->ParentWindow ? w->ParentWindow->ID : 0;
        }
        ImRect vis = bb;
        // Both corners are clamped to the clip rectangle: an item at x 120 to 150 under a clip of
        // 0 to 100 becomes 100 to 100, and visible() is false.
        vis.ClipWithFull(w->ClipRect);
        it.visible_min = vis.Min;
        it.visible_max = vis.Max;
        // Items of hidden windows (first frame of an auto-sized popup) cannot be hit yet.
        if (w->Hidden) it.visible_min = it.visible_max = vis.Min;
    } else {
        it.visible_min = bb.Min;
        it.visible_max = bb.Max;
    }
    // Stores an index because building_ may reallocate as it grows. For an ID submitted twice both
    // records stay, and later info goes to the newer one.
    building_index_[id] = building_.size();
    building_.push_back(std::move(it));
}

void ui_driver::on_item_info(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    const call_guard guard(calls_);
    if (ctx != ctx_ || id == 0) return;
    auto found = building_index_.find(id);
    // Info is attached to a record made by on_item_add in this frame; without one it is dropped.
    if (found == building_index_.end()) return;
    item_info& it = building_[found->second];
    it.label = label ? label : "";
    it.status = flags;
    it.has_info = true;
}

}  // namespace qm_ui_driver
