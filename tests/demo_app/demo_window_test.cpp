// The demo app end to end: the real host and window under Xvfb, driven through the UI test
// driver as a person would (tile, typing, slider, buttons, pin drags, modifier clicks, keys).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "demo_app.h"
#include "demo_graph.h"
#include "demo_plot.h"
#include "gui_host/host.h"
#include "qm_nodes/link_geometry.h"
#include "qm_test/screenshots.h"
#include "qm_test/wait.h"
#include "qm_ui_driver/ui_driver.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;
namespace dg = qm_gui_demo_graph;

using qm_test::wait_until;

qmdev_gui_host& host() { return qmdev_gui_host::instance(); }

// The returned shared pointers keep the demos alive while a test reads them, even if the host
// drops one meanwhile.
std::vector<std::shared_ptr<qm_gui_demo>> running_demos() {
    std::vector<std::shared_ptr<qm_gui_demo>> out;
    for (const auto& m : host().running_modules())
        if (auto d = std::dynamic_pointer_cast<qm_gui_demo>(m)) out.push_back(d);
    return out;
}

// The graph's links as (output, input) pairs, read on the GUI thread's terms: the test only
// reads between frames it waited for.
std::vector<std::pair<int, int>> links() {
    std::vector<std::pair<int, int>> out;
    for (const auto& l : dg::shared_graph().links) out.emplace_back(l.start, l.end);
    return out;
}

class demo_window_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns before started_ is set, so TearDown leaves the host alone.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/with-display)";
        // platform_from_environment takes any value other than "headless" as a request for the
        // native layer, so this has to be in place before the host starts.
        qm_os::set_environment("QMDEV_GUI_PLATFORM", "sdl");
        // Static, so the argument pointers stay valid after SetUp returns.
        static char prog[] = "Mivor";
        static char* argv[] = {prog, nullptr};
        host().set_init_info(1, argv, nullptr);
        ASSERT_EQ(host().app_run("", nullptr), 0);
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        host().request_terminate();
        host().terminate();
    }

    // Gives the centre of a pin on screen. A pin that isn't found records a failure and yields (0,
    // 0), because a function that returns a value can't use the ASSERT macros.
    ImVec2 pin(const std::string& window, int attribute) {
        auto it = d.find(window + "/##qm_nodes_pin_" + std::to_string(attribute));
        EXPECT_TRUE(it.has_value()) << "pin " << attribute << " in " << window;
        return it ? it->center() : ImVec2(0, 0);
    }
    // Presses on one pin, moves to the other in four equal steps and releases there. From x 100 to
    // x 200 the stops are 125, 150, 175 and 200. The two frames at the end give the GUI time to
    // take in the drop before links() is read.
    bool drag_pins(const std::string& window, int from, int to) {
        const ImVec2 a = pin(window, from), b = pin(window, to);
        if (!d.move_mouse(a) || !d.mouse_down()) return false;
        for (int i = 1; i <= 4; ++i)
            if (!d.move_mouse(ImVec2(a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4))) return false;
        return d.mouse_up() && d.wait_frames(2);
    }
    // Scrolls the demo's area until the graph's pins show.
    void show_graph(const std::string& window) {
        // Scrolls at most 20 times and stops once pin 301 is there. A failed ASSERT leaves just
        // this helper, not the test that called it.
        for (int i = 0; i < 20 && !d.try_find(window + "/##qm_nodes_pin_301"); ++i) {
            ASSERT_TRUE(d.scroll_at(window + "/##name", -5.0f));
            d.wait_frames(2);
        }
        ASSERT_TRUE(d.find(window + "/##qm_nodes_pin_301", 3s).has_value());
    }

    qm_ui_driver::ui_driver d;
    bool started_ = false;
};

TEST_F(demo_window_test, widgets_plot_and_graph) {
    qm_test::step_shots shots("demo_steps");
    ASSERT_TRUE(d.click("demo"));
    ASSERT_TRUE(wait_until([] { return running_demos().size() == 1; }));
    const auto demo = running_demos()[0];
    ASSERT_TRUE(d.find("demo/##name").has_value());

    ASSERT_TRUE(d.type_into("demo/##name", "Tester"));
    // Typed text reaches the demo on a later frame, hence the wait instead of a direct comparison.
    EXPECT_TRUE(wait_until([&] { return std::strcmp(demo->name_input, "Tester") == 0; }));

    // The slider drives the curve: y = sin((9 s + 1) x). The points are read with the plot
    // switched off, when the GUI thread leaves them alone.
    const auto& plot = qm_gui_demo_plot::shared_data();
    const char* show_plot = "demo/Show plot###qm_gui_demo_implot";
    ASSERT_TRUE(d.click(show_plot) && d.wait_frames(2));
    // The slider still stands at 0, so the factor is 1 and the point at x = 1.57 is sin(1.57).
    EXPECT_NEAR(plot.y[157], std::sin(1.57f), 1e-5);
    ASSERT_TRUE(d.click(show_plot));
    auto slider = d.find("demo/float");
    ASSERT_TRUE(slider.has_value());
    // The target is two pixels inside the right edge, so the value may end just short of 1. The
    // checks below therefore work from the value reached.
    ASSERT_TRUE(d.drag("demo/float", ImVec2(slider->max.x - 2, slider->center().y)));
    ASSERT_TRUE(wait_until([&] { return demo->slider_value > 0.95f; })) << demo->slider_value;
    d.wait_frames(2);
    shots("slider_and_plot");
    ASSERT_TRUE(d.click(show_plot) && d.wait_frames(2));
    const float k = 9.0f * demo->slider_value + 1.0f;
    for (int i : {1, 157, 500, 999}) EXPECT_NEAR(plot.y[i], std::sin(k * plot.x[i]), 1e-5) << i;
    // Guards against a curve that never moved: at slider 1 this point falls from about 1 to
    // sin(15.7), about 0.008.
    EXPECT_GT(std::fabs(plot.y[157] - std::sin(1.57f)), 0.5f);
    ASSERT_TRUE(d.click(show_plot));

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.click("demo/Button"));
    EXPECT_TRUE(wait_until([&] { return demo->click_count == 3; })) << demo->click_count;

    show_graph("demo");
    shots("graph_empty");
    ASSERT_TRUE(drag_pins("demo", 101, 201));
    ASSERT_TRUE(drag_pins("demo", 202, 301));
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 201}, {202, 301}}));
    // 0.25 from the source, doubled by Multiply, arrives at the output as 0.5.
    EXPECT_FLOAT_EQ(dg::evaluate(dg::shared_graph()).output_in, 0.5f);
    shots("graph_output_0_500");

    // Pin 301 is already fed by 202. An input holds one link, so the new one takes the old one's
    // place and the count stays at two.
    ASSERT_TRUE(drag_pins("demo", 101, 301));
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 201}, {101, 301}})) << "replaced at 301";
    // Both drags must be refused: 201 doesn't accept 202, and 201 with 301 would join two inputs.
    ASSERT_TRUE(drag_pins("demo", 202, 201));
    ASSERT_TRUE(drag_pins("demo", 201, 301));
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 201}, {101, 301}})) << "nothing new";

    // Ctrl-click on the input end detaches its link.
    ASSERT_TRUE(d.hold_mods(ImGuiKeyModFlags_Ctrl));
    ASSERT_TRUE(d.click_at(pin("demo", 301)));
    // Ctrl has to be released here, or the clicks that follow would still carry it.
    ASSERT_TRUE(d.hold_mods(0));
    d.wait_frames(2);
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 201}}));

    // A click on the link selects it; Delete removes it.
    const auto curve = qm_nodes::geometry::link_curve(pin("demo", 101), pin("demo", 201));
    ASSERT_TRUE(d.click_at(qm_nodes::geometry::point_at(curve, 0.5f)));
    d.wait_frames(2);
    shots("link_selected");
    ASSERT_TRUE(d.press_key(ImGuiKey_Delete));
    d.wait_frames(2);
    EXPECT_TRUE(links().empty());

    // Reset graph: links gone, a moved node back in its place.
    ASSERT_TRUE(drag_pins("demo", 101, 201));
    const ImVec2 before = pin("demo", 301);
    // A point right of and above the pin, taken as the node's title bar, where a drag moves the
    // node and doesn't start a link.
    const ImVec2 title(before.x + 20, before.y - 30);
    ASSERT_TRUE(d.move_mouse(title) && d.mouse_down() && d.move_mouse(ImVec2(title.x + 30, title.y + 20)) &&
                d.move_mouse(ImVec2(title.x + 60, title.y + 40)) && d.mouse_up());
    d.wait_frames(2);
    // The mouse went 60 pixels to the right; asking for more than 30 leaves room for a drag
    // threshold.
    EXPECT_GT(pin("demo", 301).x, before.x + 30);
    ASSERT_TRUE(d.click("demo/Reset graph###qm_gui_demo_imnodes_reset"));
    d.wait_frames(3);
    EXPECT_TRUE(links().empty());
    EXPECT_NEAR(pin("demo", 301).x, before.x, 0.5f);
    EXPECT_NEAR(pin("demo", 301).y, before.y, 0.5f);
    shots("graph_reset");
}

TEST_F(demo_window_test, second_instance_shares_the_graph_and_outlives_the_first) {
    // The graph is shared by the whole process, so links left by an earlier test would still be in
    // it. It is cleared before the demo windows open.
    dg::reset(dg::shared_graph());
    ASSERT_EQ(host().app_run("demo", nullptr), 0);
    ASSERT_EQ(host().app_run("demo", nullptr), 0);
    ASSERT_TRUE(wait_until([] { return running_demos().size() == 2; }));
    const std::string first = running_demos()[0]->title, second = running_demos()[1]->title;
    // Titles are the first part of the driver's widget paths, so equal ones would make the two
    // windows indistinguishable.
    ASSERT_NE(first, second);
    show_graph(second);
    ASSERT_TRUE(drag_pins(second, 101, 301));
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 301}}));
    qm_test::step_shots shots("demo_instances");
    shots("two_windows");

    // The window in which the link was drawn is the one closed, so the link can survive only if
    // the graph doesn't belong to that window.
    ASSERT_TRUE(d.click(second + "/##mivor_close"));
    ASSERT_TRUE(wait_until([] { return running_demos().size() == 1; }));
    EXPECT_EQ(running_demos()[0]->title, first);
    d.wait_frames(3);
    EXPECT_EQ(links(), (std::vector<std::pair<int, int>>{{101, 301}})) << "the graph outlives the window";
    show_graph(first);
    EXPECT_TRUE(d.find(first + "/##qm_nodes_pin_101").has_value());
}

}  // namespace
