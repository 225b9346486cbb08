// Node editor: dragging a node, panning, zooming about the mouse, selection, the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../kit_frame.h"
#include "qm_node_editor/node_editor.h"
#include "qm_test/files.h"

namespace {

namespace ne = qm_node_editor;

// Draws one frame of a fixed graph: node 1 with output pin 2, node 4 with input pin 3, and link
// 100 between them. It makes the editor current and resets it to null at the end, so a test must
// set it again before its own queries.
struct graph {
    ne::editor_context* ctx;
    bool linked = false;
    void operator()() {
        ne::set_current_editor(ctx);
        ne::begin("##graph", ImVec2(600, 400));
        ne::begin_node(1);
        ImGui::TextUnformatted("Source");
        ne::begin_pin(2, ne::pin_kind::output);
        ImGui::TextUnformatted("value ->");
        ne::end_pin();
        ne::end_node();
        ne::begin_node(4);
        ImGui::TextUnformatted("Processor");
        ne::begin_pin(3, ne::pin_kind::input);
        ImGui::TextUnformatted("-> input");
        ne::end_pin();
        ne::end_node();
        // Submitted after both nodes, when both pins have been declared; linked holds the answer
        // from the latest frame.
        linked = ne::link(100, 2, 3);
        EXPECT_FALSE(ne::link(101, 2, 99)) << "a link to an unknown pin is refused";
        ne::end();
        ne::set_current_editor(nullptr);
    }
};

struct node_editor_test : ::testing::Test {
    kit_frame f;
    // With no settings file, positions set in one test cannot reach another through the disk.
    ne::config cfg{nullptr};
    // Members initialise in declaration order: the config must exist before its address is passed
    // here, and ctx before the graph copies it.
    ne::editor_context* ctx = ne::create_editor(&cfg);
    graph g{ctx};
    std::function<void()> body = [this] { g(); };

    // Places the nodes before the first frame, then draws twice so that a test's input meets a
    // graph already laid out.
    void SetUp() override {
        ne::set_current_editor(ctx);
        ne::set_node_position(1, ImVec2(40, 60));
        ne::set_node_position(4, ImVec2(320, 100));
        ne::set_current_editor(nullptr);
        f.frame(body);
        f.frame(body);
    }
    // TearDown runs before the members are destroyed, so the editor goes while the UI frame object
    // still exists.
    void TearDown() override { ne::destroy_editor(ctx); }
    ImVec2 pos(int id) {
        ne::set_current_editor(ctx);
        const ImVec2 p = ne::get_node_position(id);
        ne::set_current_editor(nullptr);
        return p;
    }
    // The canvas starts at the window's content origin (window padding 8 in the test window).
    ImVec2 screen(ImVec2 canvas) { return canvas + ImVec2(8, 8); }
};

TEST_F(node_editor_test, dragging_a_node_moves_only_that_node_and_selects_it) {
    EXPECT_TRUE(g.linked);
    // Grabs node 1 ten units inside its corner at (40, 60) and moves by (60, 30), so it ends at
    // (100, 90).
    f.drag(screen(ImVec2(50, 70)), screen(ImVec2(110, 100)), body);
    EXPECT_FLOAT_EQ(pos(1).x, 100.0f);
    EXPECT_FLOAT_EQ(pos(1).y, 90.0f);
    EXPECT_FLOAT_EQ(pos(4).x, 320.0f);
    ne::set_current_editor(ctx);
    EXPECT_TRUE(ne::is_node_selected(1));
    EXPECT_FALSE(ne::is_node_selected(4));
    ne::set_current_editor(nullptr);
    // A click on empty canvas clears the selection.
    f.click(screen(ImVec2(500, 350)), body);
    ne::set_current_editor(ctx);
    EXPECT_FALSE(ne::is_node_selected(1));
    ne::set_current_editor(nullptr);
}

TEST_F(node_editor_test, right_drag_pans_and_wheel_zooms_about_the_mouse) {
    // Move, press, move and release each get their own frame, so the editor sees the press at the
    // start point and then a movement of (30, 20).
    f.mouse = screen(ImVec2(500, 300));
    f.frame(body);
    f.right_down = true;
    f.frame(body);
    f.mouse = screen(ImVec2(530, 320));
    f.frame(body);
    f.right_down = false;
    f.frame(body);
    ne::set_current_editor(ctx);
    EXPECT_FLOAT_EQ(ne::get_scroll().x, 30.0f);
    EXPECT_FLOAT_EQ(ne::get_scroll().y, 20.0f);
    ne::set_current_editor(nullptr);
    EXPECT_FLOAT_EQ(pos(1).x, 40.0f) << "panning moves the view, not the nodes";

    // Node 1's corner (canvas 40,60 + scroll 30,20) under the mouse stays there when zooming.
    f.mouse = screen(ImVec2(70, 80));
    f.wheel = 2.0f;
    f.frame(body);
    ne::set_current_editor(ctx);
    const float z = ne::get_zoom();
    const ImVec2 s = ne::get_scroll();
    ne::set_current_editor(nullptr);
    EXPECT_GT(z, 1.2f);
    // The view maps canvas to screen as (canvas + scroll) * zoom. Before the wheel that is (40 +
    // 30) * 1 = 70 and (60 + 20) * 1 = 80, and the new scroll must keep both.
    EXPECT_NEAR((40 + s.x) * z, 70.0f, 1e-3);
    EXPECT_NEAR((60 + s.y) * z, 80.0f, 1e-3);
    // Dragging at that zoom moves the node by mouse distance over zoom.
    f.drag(screen(ImVec2(75, 85)), screen(ImVec2(75 + 30 * z, 85)), body);
    // The mouse moved 30 * z pixels, which is 30 canvas units, so x goes from 40 to 70.
    EXPECT_NEAR(pos(1).x, 70.0f, 1.0f / z) << "within the pixel the UI floors the mouse to";
}

TEST(node_editor_settings, null_file_keeps_nothing_and_a_named_file_round_trips) {
    qm_test::temp_dir dir("qm_ne");
    const auto cwd = std::filesystem::current_path();
    // Working inside an empty directory makes a file written under any relative name show up in
    // the is_empty check.
    std::filesystem::current_path(dir.path());
    ne::config none{nullptr};
    ne::editor_context* a = ne::create_editor(&none);
    ne::set_current_editor(a);
    ne::set_node_position(7, ImVec2(1, 2));
    ne::destroy_editor(a);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The config holds a raw pointer into this string, so the string must outlive it.
    const std::string file = (dir / "graph.ini").string();
    ne::config named{file.c_str()};
    ne::editor_context* b = ne::create_editor(&named);
    ne::set_current_editor(b);
    ne::set_node_position(7, ImVec2(12.5f, -3));
    ne::destroy_editor(b);
    // The first editor is gone by now, so this one can know the position only from the file.
    ne::editor_context* c = ne::create_editor(&named);
    ne::set_current_editor(c);
    EXPECT_FLOAT_EQ(ne::get_node_position(7).x, 12.5f);
    EXPECT_FLOAT_EQ(ne::get_node_position(7).y, -3.0f);
    ne::destroy_editor(c);
    // Leaves the temporary directory before its object is destroyed at the end of the test.
    std::filesystem::current_path(cwd);
}

}  // namespace
