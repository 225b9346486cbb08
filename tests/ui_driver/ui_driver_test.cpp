// The driver against a small UI of its own, run by a frame loop on a GUI thread of its own, on
// the headless layer and (with a display) on the real SDL window.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "item_hooks.h"
#include "qm_ui_driver/ui_driver.h"
#include "qm_window/window_layer.h"

namespace {

using namespace std::chrono_literals;
using qm_ui_driver::ui_driver;

// A small ImGui interface counts or stores what happens to each of its widgets, and the tests work
// it through ui_driver and then read those results back. gui_thread draws it frame after frame on
// its own thread. Both sides reach the shared ui_state under one mutex, so a test reads it between
// two draws and not in the middle of one. Each platform test gets a new driver, thread and state,
// so its counters start from zero.
struct ui_state {
    int count = 0;
    int other_count = 0;
    bool enabled = false;
    int locked_clicks = 0;
    char name[64] = "";
    int enter_count = 0;
    bool confirmed = false;
    int invisible_clicks = 0;
    // -1 stands for no row yet, because row 0 is a real one.
    int double_clicked_row = -1;
    int selected_row = -1;
    int level = 0;
    bool picked = false;
    bool focus_stolen = false;  // the desktop takes the focus away every frame
    float list_scroll = 0.0f;
    // Borrowed: run() owns the layer as a local, so the pointer is good only while the GUI thread
    // lives. It is null until run() stores it, hence the test before minimize().
    qm_window::window_layer* layer = nullptr;
};

// Runs between NewFrame() and Render() with the state mutex held. Positions and sizes are forced
// every frame so the windows cannot cover each other: Main spans x 10 to 510, Other 600 to 800,
// both inside the 900 by 700 client area.
void draw_ui(ui_state& s) {
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_Always);
    ImGui::Begin("Main");
    // Shows the same text as the button in Other, whose full label is plain "Count"; the lookup
    // tests need this clash.
    if (ImGui::Button("Count##btn")) ++s.count;
    ImGui::Checkbox("Enabled", &s.enabled);
    // The checkbox above flips the flag before this line reads it, so Locked changes state in the
    // same frame as the click.
    ImGui::BeginDisabled(!s.enabled);
    if (ImGui::Button("Locked")) ++s.locked_clicks;
    ImGui::EndDisabled();
    // With this flag the call returns true only on Enter, yet the buffer follows every edit, so
    // tests can read the name without submitting it.
    if (ImGui::InputText("Name", s.name, sizeof s.name, ImGuiInputTextFlags_EnterReturnsTrue))
        ++s.enter_count;
    if (ImGui::InvisibleButton("##invisible", ImVec2(40, 20))) ++s.invisible_clicks;
    ImGui::SetNextItemWidth(200);
    ImGui::SliderInt("Level", &s.level, 0, 100);
    if (ImGui::Button("Open Popup")) ImGui::OpenPopup("Confirm");
    if (ImGui::Button("Menu")) ImGui::OpenPopup("menu_popup");
    if (ImGui::BeginPopup("menu_popup")) {
        // A clicked Selectable closes the popup around it by default, so Pick disappears without
        // an explicit close call.
        if (ImGui::Selectable("Pick")) s.picked = true;
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("Confirm", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Really?");
        if (ImGui::Button("OK##confirm")) {
            s.confirmed = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (ImGui::BeginTable("##rows", 2, ImGuiTableFlags_Borders)) {
        for (int r = 0; r < 3; ++r) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            char label[32];
            std::snprintf(label, sizeof label, "Row %d", r);
            // The flag makes the second press of a double click return true as well. The first
            // click then sets only selected_row, and the second also passes the
            // IsMouseDoubleClicked() test.
            if (ImGui::Selectable(label, s.selected_row == r, ImGuiSelectableFlags_AllowDoubleClick)) {
                s.selected_row = r;
                if (ImGui::IsMouseDoubleClicked(0)) s.double_clicked_row = r;
            }
            ImGui::TableSetColumnIndex(1);
            ImGui::Text("%d", r * 10);
        }
        ImGui::EndTable();
    }
    // Forty buttons in a box 100 pixels high leave the later ones clipped until the list is
    // scrolled.
    ImGui::BeginChild("list", ImVec2(200, 100), true);
    for (int i = 0; i < 40; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "Item %d", i);
        ImGui::Button(label);
    }
    // Has to come before EndChild(): GetScrollY() reads the current window, which would be Main
    // afterwards.
    s.list_scroll = ImGui::GetScrollY();
    ImGui::EndChild();
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(600, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
    ImGui::Begin("Other");
    if (ImGui::Button("Count")) ++s.other_count;
    // Called in the middle of a frame, which still completes; the loop notices at its next
    // pump_events().
    if (ImGui::Button("Minimise") && s.layer) s.layer->minimize();
    ImGui::End();
}

// A frame loop like the host's, on a thread of its own.
class gui_thread {
public:
    // Returns only once run() has settled whether the window and back ends came up. ok_ and error_
    // do not change after that, so their getters take no lock. A failed start also sets started_,
    // so the wait ends either way.
    explicit gui_thread(const std::string& platform) : platform_(platform) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        started_cv_.wait(lock, [this] { return started_; });
    }
    // The loop tests the flag on every turn, minimised ones included, so the join waits for about
    // one turn at most.
    ~gui_thread() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // Runs f under the mutex that drawing takes. Inside f, waiting for a frame would stall the
    // loop, and a nested with_state() would deadlock. The plain auto return type hands back a
    // value, never a reference into the state.
    template <class F>
    auto with_state(F&& f) {
        std::lock_guard lock(state_mutex_);
        return f(state_);
    }

private:
    // Creates, uses and destroys the layer and the ImGui context on this one thread. A failure
    // skips the loop but still reaches the clean-up at the end.
    void run() {
        auto layer = qm_window::make_window_layer(platform_.c_str());
        qm_window::window_config cfg;
        cfg.title = "ui driver test";
        cfg.client_width = 900;
        cfg.client_height = 700;
        ImGuiContext* ctx = nullptr;
        bool ok = layer->create(cfg, &error_);
        if (ok) {
            ctx = ImGui::CreateContext();
            // No layout file is read or written, so one run cannot influence the next.
            ImGui::GetIO().IniFilename = nullptr;
            ok = layer->init_imgui_backends();
        }
        {
            std::lock_guard lock(mutex_);
            ok_ = ok;
            started_ = true;
        }
        started_cv_.notify_all();
        {
            // The constructor may already have returned here, but no frame has been drawn yet. A
            // test that has clicked something therefore finds the pointer set.
            std::lock_guard lock(state_mutex_);
            state_.layer = layer.get();
        }
        while (ok && !stop_) {
            // Like the host: a minimised window renders nothing.
            if (layer->pump_events().skip_rendering()) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            {
                // What a platform back end reports when another window takes the focus.
                std::lock_guard lock(state_mutex_);
                // Queued ahead of NewFrame(), which handles it; ImGui answers a lost focus by
                // releasing the keys it holds as down.
                if (state_.focus_stolen) ImGui::GetIO().AddFocusEvent(false);
            }
            layer->begin_frame();
            // Both hook calls are made with the state mutex free. A minimised turn reaches
            // neither, so a driver waiting for frames then runs into its time-out.
            qm_imgui_hooks::notify_before_new_frame(ctx);
            ImGui::NewFrame();
            {
                std::lock_guard lock(state_mutex_);
                draw_ui(state_);
            }
            ImGui::Render();
            qm_imgui_hooks::notify_after_render(ctx);
            layer->render_draw_data(ImGui::GetDrawData(), ImVec4(1, 1, 1, 1));
            layer->present(0);
            // Leaves the mutex free for a while between frames, so a test waiting in with_state()
            // gets its turn.
            std::this_thread::sleep_for(1ms);
        }
        // Null only when the window could not be created. The back ends need a live context to
        // shut down, and the window goes last.
        if (ctx) {
            layer->shutdown_imgui_backends();
            ImGui::DestroyContext(ctx);
        }
        layer->destroy();
    }

    std::string platform_;
    // Empty until the constructor body starts it, by which time the members declared below, which
    // run() uses, exist.
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Guards the start-up handshake only; state_mutex_ covers the state during the frames.
    std::mutex mutex_;
    std::condition_variable started_cv_;
    bool started_ = false;
    bool ok_ = false;
    std::string error_;
    std::mutex state_mutex_;
    ui_state state_;
};

// The parameter is the platform name that make_window_layer() receives.
class UiDriver : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // An empty DISPLAY counts as none. The skip leaves both pointers null, which the resets in
        // TearDown() accept.
        if (GetParam() == "sdl" && (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")))
            GTEST_SKIP() << "no DISPLAY";
        driver = std::make_unique<ui_driver>();
        gui = std::make_unique<gui_thread>(GetParam());
        ASSERT_TRUE(gui->ok()) << gui->error();
        // Makes sure the interface has been drawn before a test's first action.
        ASSERT_TRUE(driver->wait_frames(2));
    }
    void TearDown() override {
        gui.reset();  // the frame loop ends before the driver goes
        driver.reset();
    }
    template <class F>
    auto state(F&& f) {
        return gui->with_state(std::forward<F>(f));
    }

    std::unique_ptr<ui_driver> driver;
    std::unique_ptr<gui_thread> gui;
};

TEST_P(UiDriver, FindsItemsByLabelVisiblePartPathAndId) {
    auto full = driver->find("Count##btn");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->window, "Main");
    EXPECT_TRUE(full->visible());

    // An exact full label beats a visible part: "Count" is the other window's button.
    auto exact = driver->find("Count");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->window, "Other");
    auto other = driver->find("Other/Count");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->id, exact->id);
    auto main_count = driver->find("Main/Count");
    ASSERT_TRUE(main_count);
    EXPECT_EQ(main_count->id, full->id);

    auto invisible = driver->find("Main/##invisible");
    ASSERT_TRUE(invisible) << "unlabelled item found through its ID";
    EXPECT_EQ(invisible->id, qm_ui_driver::id_in_window("Main", "##invisible"));
    ASSERT_TRUE(driver->find_id(full->id));

    // A child window's items are found by their root window's name too.
    EXPECT_TRUE(driver->find("Main/Item 0"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver->find("No Such Item", 200ms));
    // Enabled exists only in Main, so the window part of the path must rule it out.
    EXPECT_FALSE(driver->find("Other/Enabled", 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_P(UiDriver, ClicksButtonsAndReportsCheckedAndDisabled) {
    ASSERT_TRUE(driver->click("Count##btn"));
    ASSERT_TRUE(driver->click("Main/Count"));
    ASSERT_TRUE(driver->click("Other/Count"));
    // The first two clicks name the same button in two ways, giving 2; the third goes to Other.
    EXPECT_EQ(state([](ui_state& s) { return s.count; }), 2);
    EXPECT_EQ(state([](ui_state& s) { return s.other_count; }), 1);

    EXPECT_EQ(driver->is_checked("Enabled"), std::optional<bool>(false));
    EXPECT_EQ(driver->is_checked("Count"), std::nullopt) << "a button is not checkable";
    EXPECT_EQ(driver->is_disabled("Locked"), std::optional<bool>(true));
    // click() reports that the click was delivered, not that the widget acted on it.
    ASSERT_TRUE(driver->click("Locked"));
    EXPECT_EQ(state([](ui_state& s) { return s.locked_clicks; }), 0) << "disabled button ignored the click";

    ASSERT_TRUE(driver->click("Enabled"));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_EQ(driver->is_checked("Enabled"), std::optional<bool>(true));
    EXPECT_EQ(driver->is_disabled("Locked"), std::optional<bool>(false));
    ASSERT_TRUE(driver->click("Locked"));
    EXPECT_EQ(state([](ui_state& s) { return s.locked_clicks; }), 1);

    ASSERT_TRUE(driver->click("Main/##invisible"));
    EXPECT_EQ(state([](ui_state& s) { return s.invisible_clicks; }), 1);
}

TEST_P(UiDriver, TypesTextAndPressesKeys) {
    // The accented letter is two bytes in UTF-8. Each hex escape ends at the first character that
    // is no hex digit, here the backslash and then the l.
    ASSERT_TRUE(driver->type_into("Name", "h\xC3\xA9llo"));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_EQ(state([](ui_state& s) { return std::string(s.name); }), "h\xC3\xA9llo");

    ASSERT_TRUE(driver->press_key(ImGuiKey_Backspace));
    ASSERT_TRUE(driver->press_key(ImGuiKey_Backspace));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_EQ(state([](ui_state& s) { return std::string(s.name); }), "h\xC3\xA9l");

    // Ctrl+A selects everything, so typing replaces it; Enter submits.
    ASSERT_TRUE(driver->press_key(ImGuiKey_A, ImGuiKeyModFlags_Ctrl));
    ASSERT_TRUE(driver->type_text("new"));
    ASSERT_TRUE(driver->press_key(ImGuiKey_Enter));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_EQ(state([](ui_state& s) { return std::string(s.name); }), "new");
    EXPECT_EQ(state([](ui_state& s) { return s.enter_count; }), 1);
}

TEST_P(UiDriver, InjectedKeysSurviveFocusLoss) {
    ASSERT_TRUE(driver->type_into("Name", "abc"));
    state([](ui_state& s) { return s.focus_stolen = true; });
    ASSERT_TRUE(driver->press_key(ImGuiKey_Backspace));
    ASSERT_TRUE(driver->press_key(ImGuiKey_A, ImGuiKeyModFlags_Ctrl));
    ASSERT_TRUE(driver->type_text("z"));
    ASSERT_TRUE(driver->wait_frames(1));
    // Backspace leaves "ab", and select-all lets "z" replace it. A lost Ctrl would give "abz"
    // instead.
    EXPECT_EQ(state([](ui_state& s) { return std::string(s.name); }), "z");
}

TEST_P(UiDriver, ModalPopupOpensAndClosesByClick) {
    EXPECT_FALSE(driver->exists("OK"));
    ASSERT_TRUE(driver->click("Open Popup"));
    ASSERT_TRUE(driver->find("Confirm/Cancel"));
    // The modal blocks the window behind it.
    ASSERT_TRUE(driver->click("Count##btn"));
    EXPECT_EQ(state([](ui_state& s) { return s.count; }), 0);

    ASSERT_TRUE(driver->click("OK"));
    ASSERT_TRUE(driver->wait_gone("OK"));
    EXPECT_TRUE(state([](ui_state& s) { return s.confirmed; }));
    EXPECT_FALSE(driver->wait_gone("Open Popup", 100ms)) << "still there";
}

TEST_P(UiDriver, PopupItemsAreFoundUnderThePopupsName) {
    EXPECT_FALSE(driver->exists("menu_popup/Pick"));
    ASSERT_TRUE(driver->click("Menu"));
    ASSERT_TRUE(driver->click("menu_popup/Pick"));
    EXPECT_TRUE(state([](ui_state& s) { return s.picked; }));
    EXPECT_TRUE(driver->wait_gone("Pick"));
}

TEST_P(UiDriver, DragsASliderToItsEnds) {
    auto slider = driver->find("Level");
    ASSERT_TRUE(slider);
    // Aims 50 pixels past the edge, where the slider clamps to its limit. The rectangle found once
    // serves both drags because the window is pinned in place.
    ASSERT_TRUE(driver->drag("Level", ImVec2(slider->max.x + 50, slider->center().y)));
    EXPECT_EQ(state([](ui_state& s) { return s.level; }), 100);
    ASSERT_TRUE(driver->drag("Level", ImVec2(slider->min.x - 50, slider->center().y)));
    EXPECT_EQ(state([](ui_state& s) { return s.level; }), 0);
}

TEST_P(UiDriver, TableRowsSelectAndDoubleClick) {
    ASSERT_TRUE(driver->click("Row 1"));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_EQ(state([](ui_state& s) { return s.selected_row; }), 1);
    EXPECT_EQ(state([](ui_state& s) { return s.double_clicked_row; }), -1) << "single click only";

    ASSERT_TRUE(driver->double_click("Row 2"));
    EXPECT_EQ(state([](ui_state& s) { return s.double_clicked_row; }), 2);
}

TEST_P(UiDriver, ScrollsAChildAndClippedItemsCannotBeClicked) {
    // Clipped widgets stop before reporting their label, so only scrolling brings them back.
    EXPECT_FALSE(driver->click("Item 30", 0, 200ms));
    // The wheel scrolls the window under the pointer, so the pointer must rest inside the list
    // first.
    ASSERT_TRUE(driver->move_to("Item 0"));
    bool shown = false;
    // The limit turns a list that does not scroll into a failure instead of an endless loop.
    for (int i = 0; i < 60 && !shown; ++i) {
        ASSERT_TRUE(driver->scroll(-1.0f));
        auto it = driver->try_find("Item 30");
        shown = it && it->visible();
    }
    ASSERT_TRUE(shown);
    EXPECT_GT(state([](ui_state& s) { return s.list_scroll; }), 0.0f);
    EXPECT_TRUE(driver->click("Item 30"));
}

TEST_P(UiDriver, ReleasedInputStopsOverridingTheMouse) {
    ASSERT_TRUE(driver->move_to("Count##btn"));
    ASSERT_TRUE(driver->wait_frames(1));
    EXPECT_TRUE(driver->find("Count##btn")->hovered());
    driver->release_input();
    ASSERT_TRUE(driver->wait_frames(2));
    EXPECT_FALSE(driver->find("Count##btn")->hovered());
    // The next action takes the mouse again.
    ASSERT_TRUE(driver->click("Count##btn"));
    EXPECT_EQ(state([](ui_state& s) { return s.count; }), 1);
}

// A call runs on the GUI thread between two frames, so it may touch what the frames own.
TEST_P(UiDriver, RunsACallOnTheGuiThreadBetweenFrames) {
    std::thread::id ran_on;
    // Starts true so that only a call that really ran between frames can clear it.
    bool within_frame = true;
    ASSERT_TRUE(driver->run_between_frames([&] {
        ran_on = std::this_thread::get_id();
        within_frame = ImGui::GetCurrentContext()->WithinFrameScope;
    }));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_FALSE(within_frame);
}

// The platform name becomes the test's suffix, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Platforms, UiDriver, ::testing::Values("headless", "sdl"),
                         [](const auto& info) { return info.param; });

TEST(UiDriverLifetime, DriversComeAndGoWhileFramesRun) {
    gui_thread gui("headless");
    ASSERT_TRUE(gui.ok());
    for (int i = 0; i < 20; ++i) {
        ui_driver driver;
        ASSERT_TRUE(driver.wait_frames(1));
        if (i % 5 == 0) {
            ASSERT_TRUE(driver.click("Count##btn"));
        }
    }
    // Rounds 0, 5, 10 and 15 click, hence 4.
    EXPECT_EQ(gui.with_state([](ui_state& s) { return s.count; }), 4);
}

TEST(UiDriverHeadless, MinimisedWindowStopsFramesUntilRestoredFromTheTestThread) {
    // Declared before the GUI thread so that it is destroyed after it, the same order TearDown()
    // keeps.
    ui_driver driver;
    gui_thread gui("headless");
    ASSERT_TRUE(gui.ok());
    ASSERT_TRUE(driver.click("Minimise"));
    qm_window::window_layer* layer = gui.with_state([](ui_state& s) { return s.layer; });
    EXPECT_TRUE(layer->is_minimized());
    EXPECT_FALSE(driver.wait_frames(1, 200ms));
    // Called from the test thread, since no button can be clicked without frames. The minimised
    // loop still pumps events and so picks the change up.
    layer->restore();
    ASSERT_TRUE(driver.wait_frames(1));
    ASSERT_TRUE(driver.click("Other/Count"));
    EXPECT_EQ(gui.with_state([](ui_state& s) { return s.other_count; }), 1);
}

TEST(UiDriverNoFrames, WaitsEndAtTheirTimeOut) {
    // With no GUI thread no frame ever comes, so each call below can only time out: four waits of
    // 50 ms, well under the 2 s limit.
    ui_driver driver;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver.wait_frames(1, 50ms));
    EXPECT_FALSE(driver.click("Anything", 0, 50ms));
    EXPECT_FALSE(driver.type_text("x", 50ms));
    bool ran = false;
    // The lambda refers to a local, so running it after the time-out would write to a variable
    // that may be gone.
    EXPECT_FALSE(driver.run_between_frames([&] { ran = true; }, 50ms));
    EXPECT_FALSE(ran) << "a call that timed out is dropped";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(UiDriverLabels, VisiblePartAndIds) {
    EXPECT_EQ(qm_ui_driver::visible_label("OK##confirm"), "OK");
    EXPECT_EQ(qm_ui_driver::visible_label("Title###stable"), "Title");
    EXPECT_EQ(qm_ui_driver::visible_label("##hidden"), "");
    EXPECT_EQ(qm_ui_driver::visible_label("plain"), "plain");
    // "###" keeps only the part after it (within the window), so the shown text may change.
    EXPECT_EQ(qm_ui_driver::id_in_window("A", "x###same"), qm_ui_driver::id_in_window("A", "y###same"));
    // With "##" the whole label is hashed, the shown part included, and the window's ID seeds the
    // hash, so equal labels differ between windows.
    EXPECT_NE(qm_ui_driver::id_in_window("A", "x##a"), qm_ui_driver::id_in_window("A", "x##b"));
    EXPECT_NE(qm_ui_driver::id_in_window("A", "x"), qm_ui_driver::id_in_window("B", "x"));
}

}  // namespace
