// The launcher root window drawn in a private UI context against the host's category list:
// nothing without categories, the two-column split, collapsing, and the greyed tile of a
// running single-instance app.
#include <gtest/gtest.h>

#include <deque>

#include "gui_host/host.h"
#include "gui_ui/chrome.h"
#include "ui_fixture.h"

namespace {

class idle_module : public qmdev_gui_host_lib_module {
public:
    using qmdev_gui_host_lib_module::qmdev_gui_host_lib_module;
};

gui_app_category_entry entry(const char* name, bool single) {
    gui_app_define d{"", name, nullptr, single, nullptr, 0};
    return {name, d, [](std::string, std::string, void*, float, uint32_t, uint32_t, qm_gui_language) {
                return gui_app_module_ptr();
            }};
}

struct chrome_root_test : ::testing::Test, ui_fixture {
    void SetUp() override {
        saved_ = host().state().categories;
        // Categories as the host sorts them; names only need to be distinct.
        host().state().categories = {{"Alpha", {entry("a-one", false), entry("a-two", false)}},
                                     {"Beta", {entry("b-one", true)}},
                                     {"Gamma", {entry("c-one", false)}}};
    }
    void TearDown() override {
        host().state().categories = saved_;
        std::unique_lock lk(host().state().modules_lock);
        host().state().running_modules.clear();
    }
    static qmdev_gui_host& host() { return qmdev_gui_host::instance(); }

    void draw(ImVec2 size, int frames = 2) {
        for (int i = 0; i < frames; ++i)
            frame([&] { qm_gui_draw_root_window(host()); }, size,
                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    }
    // Hover, press, release at p, drawing the root window at `size` each frame.
    void click_root(ImVec2 p, ImVec2 size) {
        move(p);
        draw(size, 1);
        press();
        draw(size, 1);
        release();
        draw(size, 1);
    }
    ImRect tile(const char* name) {
        ImRect r;
        EXPECT_TRUE(rect_of(name, &r)) << name;
        return r;
    }

    std::vector<gui_app_category> saved_;
};

TEST_F(chrome_root_test, no_categories_draws_nothing) {
    host().state().categories.clear();
    draw(ImVec2(1280, 800));
    EXPECT_FALSE(has_label("Language"));
    EXPECT_FALSE(has_label("##sys_close"));
}

TEST_F(chrome_root_test, wide_window_puts_the_first_two_categories_left_and_the_third_right) {
    draw(ImVec2(1280, 800));
    const ImRect a = tile("a-one"), b = tile("b-one"), c = tile("c-one");
    EXPECT_FLOAT_EQ(a.Min.x, b.Min.x);
    EXPECT_LT(a.Min.y, b.Min.y);
    EXPECT_GT(c.Min.x, a.Max.x) << "third category in the right column";
    EXPECT_FLOAT_EQ(c.Min.y, a.Min.y);
    // Two tiles of one category sit side by side in a wide column.
    const ImRect a2 = tile("a-two");
    EXPECT_FLOAT_EQ(a2.Min.y, a.Min.y);
    EXPECT_GT(a2.Min.x, a.Max.x);
    for (const char* id :
         {"Language", "##sys_close", "##sys_maximize", "##sys_minimize", "##window_drag_area"})
        EXPECT_TRUE(has_label(id)) << id;
}

TEST_F(chrome_root_test, collapsing_a_category_hides_its_tiles_and_keeps_the_state) {
    draw(ImVec2(1280, 800));
    const float b_open = tile("b-one").Min.y;
    ImRect toggle;
    ASSERT_TRUE(rect_of("section_toggle##Alpha", &toggle));
    click_root(toggle.GetCenter(), ImVec2(1280, 800));
    move(ImVec2(-100, -100));
    draw(ImVec2(1280, 800));
    EXPECT_FALSE(has_label("a-one"));
    EXPECT_LT(tile("b-one").Min.y, b_open) << "the collapsed panel is shorter";
    EXPECT_FALSE(qm_gui_category_expanded("Alpha"));
    qm_gui_set_category_expanded("Alpha", true);
}

TEST_F(chrome_root_test, running_single_instance_app_tile_is_disabled_and_ignores_clicks) {
    {
        std::unique_lock lk(host().state().modules_lock);
        host().state().running_modules.push_back(
            std::make_shared<idle_module>("b-one", "b-one", nullptr, 1.0f, 1, 1, qm_gui_lang_en));
        host().state().running_modules.push_back(
            std::make_shared<idle_module>("c-one", "c-one", nullptr, 1.0f, 1, 1, qm_gui_lang_en));
    }
    draw(ImVec2(1280, 800));
    EXPECT_TRUE(disabled("b-one"));
    EXPECT_FALSE(disabled("c-one")) << "several instances allowed";
    EXPECT_FALSE(disabled("a-one"));
    const ImRect b = tile("b-one");
    click_root(b.GetCenter(), ImVec2(1280, 800));
    std::shared_lock sl(host().state().state_lock);
    EXPECT_EQ(host().state().instance_counters.count("b-one"), 0u) << "no launch attempted";
}

TEST_F(chrome_root_test, body_scrolls_by_wheel_and_by_dragging_its_scrollbar) {
    std::vector<gui_app_category> many;
    for (int i = 0; i < 24; ++i) {
        static std::deque<std::string> names;  // stable addresses: the defines point into it
        names.push_back("app-" + std::to_string(i));
        many.push_back({"Cat" + std::to_string(10 + i), {entry(names.back().c_str(), false)}});
    }
    host().state().categories = many;
    const ImVec2 size(1280, 400);
    draw(size);
    const float top0 = tile("app-0").Min.y;
    ImRect hidden;
    EXPECT_FALSE(rect_of("app-11", &hidden)) << "the left column's last panel starts out of view";

    move(ImVec2(640, 300));
    wheel(-1.0f);
    draw(size, 1);
    draw(size, 1);
    const float F = ImGui::GetFontSize();
    const float step = 3.0f * (F + 0.25f * F);  // wheel step: 3 x (F + item spacing y)
    EXPECT_NEAR(top0 - tile("app-0").Min.y, step, 1.0f);

    wheel(+5.0f);
    draw(size, 2);
    EXPECT_FLOAT_EQ(tile("app-0").Min.y, top0) << "clamped at the top";

    // Drag the thumb to the bottom of the track: the body scrolls to its end.
    const float W = size.x, tw = std::max(6.0f, 0.0052f * W);
    const float track_x = W - 8.0f - 0.004f * W - tw * 0.5f;  // inside the fixture window's padding
    move(ImVec2(track_x, 120));
    draw(size, 1);
    press();
    draw(size, 1);
    move(ImVec2(track_x, 2000));
    draw(size, 4);  // the content grows a little once its end is in view; the drag follows
    release();
    draw(size, 2);
    // The left column's last tile is now in view, above the window's bottom edge.
    const ImRect last = tile("app-11");
    EXPECT_LE(last.Max.y, size.y);
    EXPECT_GT(last.Max.y, size.y - 6 * F);
    move(ImVec2(640, 300));
    wheel(-50.0f);
    draw(size, 2);
    EXPECT_NEAR(tile("app-11").Min.y, last.Min.y, 1.0f) << "already at the maximum (up to rounding)";
}

}  // namespace
