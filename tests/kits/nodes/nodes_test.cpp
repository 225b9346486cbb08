/*
 * Checks the link geometry as plain functions, then drives a two-node editor with a simulated
 * mouse. The fixture owns the links: each frame submits them, asks the editor which were created
 * or destroyed, and updates the list for the next frame. Tests read the links, selection and pin
 * positions left by the last frame, so frames must run before a pin can serve as a drag target.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "kit_frame.h"
#include "qm_nodes/link_geometry.h"
#include "qm_nodes/nodes.h"

namespace g = qm_nodes::geometry;

namespace {

TEST(link_geometry, curve_hit_test) {
    const g::curve c = g::link_curve(ImVec2(100, 100), ImVec2(300, 200));
    EXPECT_EQ(g::point_at(c, 0).x, 100);
    EXPECT_EQ(g::point_at(c, 1).y, 200);
    const ImVec2 mid = g::point_at(c, 0.5f);
    EXPECT_NEAR(mid.x, 200, 0.01);
    EXPECT_NEAR(mid.y, 150, 0.01);
    // A point with the band its distance to the curve must fall in, so the test does not depend on
    // how finely the curve is sampled.
    struct k {
        ImVec2 p;
        float lo, hi;
    };
    // The far point checks scale: from (600, 600) to the end at (300, 200) is 300 across and 400
    // down, so 500 in all, above the lower bound of 400.
    const k cases[] = {
        {ImVec2(100, 100), 0, 0.01f},  // an end
        {mid, 0, 0.5f},                // on the curve
        {mid + ImVec2(0, 4), 1, 5},    // just beside it
        {ImVec2(200, 100), 20, 60},    // the straight line's corner is far off the curve
        {ImVec2(600, 600), 400, 1e9f},
    };
    for (const k& x : cases) {
        const float d = g::distance_to(c, x.p);
        EXPECT_GE(d, x.lo) << x.p.x << "," << x.p.y;
        EXPECT_LE(d, x.hi) << x.p.x << "," << x.p.y;
    }
    // An input left of its output still gets handles pointing out of the pins.
    const g::curve back = g::link_curve(ImVec2(300, 100), ImVec2(100, 100));
    EXPECT_GT(back.p1.x, 300);
    EXPECT_LT(back.p2.x, 100);
}

TEST(link_geometry, which_pins_may_link) {
    using pk = g::pin_kind;
    struct k {
        g::pin_info a, b;
        bool ok;
    };
    // Each refused row breaks one rule. The two same-kind rows use different nodes, and the
    // same-node row pairs an output with an input.
    const k cases[] = {
        {{101, 1, pk::output}, {201, 2, pk::input}, true},
        {{201, 2, pk::input}, {101, 1, pk::output}, true},    // dragged from the input end
        {{201, 2, pk::input}, {301, 3, pk::input}, false},    // two inputs
        {{101, 1, pk::output}, {202, 2, pk::output}, false},  // two outputs
        {{202, 2, pk::output}, {201, 2, pk::input}, false},   // same node
    };
    for (const k& x : cases) EXPECT_EQ(g::can_link(x.a, x.b), x.ok) << x.a.attribute << "->" << x.b.attribute;
}

// Two nodes: 1 with output 11, 2 with inputs 21 and 22; the test keeps the links.
class nodes_test : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the UI comes first, then the context, then the
    // editor. The modifiers are set here because the tests hold Alt to pan and Ctrl to detach.
    nodes_test() : ctx(qm_nodes::create_context()), editor(qm_nodes::editor_context_create()) {
        qm_nodes::editor_context_set(editor);
        qm_nodes::set_pan_modifier(ImGuiKeyModFlags_Alt);
        qm_nodes::set_detach_modifier(ImGuiKeyModFlags_Ctrl);
    }
    // Frees in reverse order of creation; the UI member is destroyed after this body has run.
    ~nodes_test() override {
        qm_nodes::editor_context_free(editor);
        qm_nodes::destroy_context(ctx);
    }

    // Draws the graph and then collects the results. The event, selection and pin queries come
    // after end_node_editor(), once the frame's input has been handled.
    void body() {
        qm_nodes::editor_context_set(editor);
        // Positions are set in the first frame only. Setting them every time would undo a drag
        // before a test could see it.
        if (!placed) {
            qm_nodes::set_node_grid_space_pos(1, ImVec2(20, 40));
            qm_nodes::set_node_grid_space_pos(2, ImVec2(300, 40));
            placed = true;
        }
        qm_nodes::begin_node_editor();
        qm_nodes::begin_node(1);
        qm_nodes::begin_node_title_bar();
        ImGui::TextUnformatted("Source");
        qm_nodes::end_node_title_bar();
        qm_nodes::begin_output_attribute(11);
        ImGui::TextUnformatted("out");
        qm_nodes::end_output_attribute();
        qm_nodes::end_node();
        qm_nodes::begin_node(2);
        qm_nodes::begin_node_title_bar();
        ImGui::TextUnformatted("Sink");
        qm_nodes::end_node_title_bar();
        qm_nodes::begin_input_attribute(21);
        ImGui::TextUnformatted("in a");
        qm_nodes::end_input_attribute();
        qm_nodes::begin_input_attribute(22);
        ImGui::TextUnformatted("in b");
        qm_nodes::end_input_attribute();
        qm_nodes::end_node();
        // Each entry is link id, start pin, end pin. Links follow the nodes, so their pins have
        // already been declared.
        for (const auto& l : links) qm_nodes::link(l[0], l[1], l[2]);
        qm_nodes::minimap(0.2f, qm_nodes::minimap_corner::top_right);
        qm_nodes::end_node_editor();
        int a = 0, b = 0, id = 0;
        // The editor only reports a finished drag; storing it here is what makes the link appear
        // from the next frame on.
        if (qm_nodes::is_link_created(&a, &b)) links.push_back({next_id++, a, b});
        if (qm_nodes::is_link_destroyed(&id))
            std::erase_if(links, [&](const std::array<int, 3>& l) { return l[0] == id; });
        // The buffer must have room for the selected count before get_selected_links() writes the
        // ids into it.
        selected.resize(static_cast<size_t>(qm_nodes::num_selected_links()));
        qm_nodes::get_selected_links(selected.data());
        for (int pin : {11, 21, 22}) qm_nodes::get_pin_screen_pos(pin, &pins[pin]);
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void drag(ImVec2 a, ImVec2 b) {
        ui.drag(a, b, [&] { body(); });
    }

    kit_frame ui;
    qm_nodes::context* ctx;
    qm_nodes::editor_context* editor;
    bool placed = false;
    std::vector<std::array<int, 3>> links;
    int next_id = 1;
    std::vector<int> selected;
    std::map<int, ImVec2> pins;
};

TEST_F(nodes_test, dragging_between_an_output_and_an_input_creates_a_link) {
    frame();
    frame();
    drag(pins[11], pins[21]);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (std::array<int, 3>{1, 11, 21}));
    // From the input end the start is where the drag began; two inputs, or the same link
    // again, make nothing.
    drag(pins[22], pins[11]);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1], (std::array<int, 3>{2, 22, 11}));
    // None of the next three drags may add a link: input to input, a repeat of the first link, and
    // a drop on empty canvas. Pin 21 already has a link, but without Ctrl dragging from it does
    // not detach that link.
    drag(pins[21], pins[22]);
    drag(pins[11], pins[21]);
    drag(pins[11], pins[11] + ImVec2(100, 100));
    EXPECT_EQ(links.size(), 2u);
}

TEST_F(nodes_test, click_selects_a_link_and_modifier_click_detaches) {
    frame();
    frame();
    drag(pins[11], pins[21]);
    ASSERT_EQ(links.size(), 1u);
    // Rebuilds the curve from the pins' current screen positions, so its midpoint is a spot on the
    // link to click.
    const g::curve c = g::link_curve(pins[11], pins[21]);
    const ImVec2 on_link = g::point_at(c, 0.5f);
    ui.click(on_link, [&] { body(); });
    EXPECT_EQ(selected, (std::vector<int>{1}));
    // Clicking 60 px below the link hits empty canvas, which clears the selection.
    ui.click(on_link + ImVec2(0, 60), [&] { body(); });
    EXPECT_TRUE(selected.empty());

    // Ctrl is the detach modifier set in the constructor. The editor reports the link as destroyed
    // and body() erases it by id.
    ui.ctrl = true;
    ui.click(pins[21], [&] { body(); });
    ui.ctrl = false;
    EXPECT_TRUE(links.empty());
}

TEST_F(nodes_test, dragging_moves_nodes_and_the_pan_modifier_pans) {
    frame();
    frame();
    const ImVec2 title = pins[21] + ImVec2(30, -25);  // on the Sink node's title bar
    drag(title, title + ImVec2(40, 30));
    qm_nodes::editor_context_set(editor);
    // The node began at (300, 40) and was dragged by (40, 30), which gives (340, 70).
    const ImVec2 moved = qm_nodes::get_node_grid_space_pos(2);
    EXPECT_FLOAT_EQ(moved.x, 340);
    EXPECT_FLOAT_EQ(moved.y, 70);

    // A spot away from both nodes, so the Alt drag pans the canvas by its own distance, (-50, 20).
    const ImVec2 empty = pins[21] + ImVec2(-120, 150);
    ui.alt = true;
    drag(empty, empty + ImVec2(-50, 20));
    ui.alt = false;
    qm_nodes::editor_context_set(editor);
    EXPECT_FLOAT_EQ(qm_nodes::editor_get_panning().x, -50);
    EXPECT_FLOAT_EQ(qm_nodes::editor_get_panning().y, 20);
    EXPECT_FLOAT_EQ(qm_nodes::get_node_grid_space_pos(2).x, 340);  // grid space is unchanged by panning
    qm_nodes::editor_reset_panning(ImVec2(0, 0));
    EXPECT_FLOAT_EQ(qm_nodes::editor_get_panning().x, 0);
}

}  // namespace
