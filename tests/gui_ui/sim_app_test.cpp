// The placeholder app in a private UI context: its close button clears the open flag on the
// press, the next draw queues the module for closing and draws no window.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_host/host.h"
#include "qm_gui_sim.h"
#include "ui_fixture.h"

namespace {

struct sim_app_test : ::testing::Test, ui_fixture {
    bool queued(qmdev_gui_host_lib_module* m) {
        gui_host_state& st = qmdev_gui_host::instance().state();
        std::shared_lock lk(st.modules_lock);
        return std::find(st.to_close.begin(), st.to_close.end(), m) != st.to_close.end();
    }
};

TEST_F(sim_app_test, close_press_removes_the_window_one_frame_later) {
    qm_gui_sim sim("rt-sim", "rt-sim", nullptr, 1.0f, 800, 600, qm_gui_lang_en);
    auto draw = [&] {
        ImGui::End();  // leave the fixture's window: the app begins its own top-level one
        sim.draw(0);
        ImGui::Begin("w");
    };
    frame(draw);
    ImGuiWindow* win = ImGui::FindWindowByName("rt-sim");
    ASSERT_NE(win, nullptr);
    ImRect close;
    ASSERT_TRUE(rect_of("##mivor_close", &close));

    move(close.GetCenter());
    frame(draw);
    press();
    frame(draw);
    EXPECT_FALSE(sim.window_open) << "the press closes, before any release";
    EXPECT_FALSE(queued(&sim));
    EXPECT_TRUE(win->Active);

    frame(draw);
    EXPECT_TRUE(queued(&sim)) << "the next draw queues the module";
    EXPECT_FALSE(win->Active) << "and draws no window";
    release();

    gui_host_state& st = qmdev_gui_host::instance().state();
    std::unique_lock lk(st.modules_lock);
    st.to_close.clear();
}

TEST(sim_app_registration, single_instance_in_category_sim_with_an_80px_icon) {
    qm_placeholder_register_app();
    const gui_app_registry_entry* e = gui_app_find("rt-sim");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->define.category, "Sim");
    EXPECT_TRUE(e->define.single_instance);
    EXPECT_EQ(e->define.title, nullptr);
    ASSERT_NE(e->define.icon, nullptr);
    auto m = e->factory("rt-sim", "rt-sim", nullptr, 1.5f, 640, 480, qm_gui_lang_de);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->title, "rt-sim");
    EXPECT_EQ(m->scale, 1.5f);
    EXPECT_EQ(m->language, qm_gui_lang_de);
    EXPECT_TRUE(dynamic_cast<qm_gui_sim*>(m.get())->window_open);
}

}  // namespace
