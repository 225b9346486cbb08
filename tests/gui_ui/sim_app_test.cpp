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

// Dragged over the launcher's window buttons or past the client area, the app's window comes
// back inside on the next frame, its size kept.
TEST_F(sim_app_test, window_moved_over_the_launcher_buttons_comes_back_inside) {
    qm_gui_sim sim("rt-sim", "rt-sim", nullptr, 1.0f, 800, 600, qm_gui_lang_en);
    auto draw = [&] {
        ImGui::End();
        qm_gui_set_launcher_buttons({ImVec2(1400, 0), ImVec2(1600, 40)});
        sim.draw(0);
        ImGui::Begin("w");
    };
    frame(draw);
    frame(draw);
    ImGuiWindow* win = ImGui::FindWindowByName("rt-sim");
    ASSERT_NE(win, nullptr);
    const ImVec2 size = win->Size;
    for (const ImVec2 at : {ImVec2(1300, 0), ImVec2(1500, 900), ImVec2(-200, 300)}) {
        ImGui::SetWindowPos("rt-sim", at);
        frame(draw);
        frame(draw);
        EXPECT_GE(win->Pos.y, 40.0f) << at.x << "," << at.y;
        EXPECT_GE(win->Pos.x, 0.0f) << at.x << "," << at.y;
        EXPECT_LE(win->Pos.x + win->Size.x, 1600.0f) << at.x << "," << at.y;
        EXPECT_LE(win->Pos.y + win->Size.y, 1000.0f) << at.x << "," << at.y;
        EXPECT_EQ(win->Size.x, size.x);
        EXPECT_EQ(win->Size.y, size.y);
    }
    qm_gui_set_launcher_buttons({});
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
