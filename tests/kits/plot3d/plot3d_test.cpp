// 3-D plot: projection of known points, begin when clipped, and the mouse.
#include <gtest/gtest.h>

#include <cmath>

#include "../kit_frame.h"
#include "qm_plot3d/plot3d.h"

namespace {

namespace p3 = qm_plot3d;

TEST(plot3d_projection, known_points) {
    const ImVec2 a(0, 0), b(360, 180);  // scale = 180 / 2 = 90 at zoom 1
    const p3::view front{0.0f, 0.0f, 1.0f};
    struct row {
        p3::view v;
        float x, y, z;
        ImVec2 want;
    } rows[] = {
        {front, 0, 0, 0, {180, 90}},
        {front, 0.5f, 0, 0, {225, 90}},               // x to the right
        {front, 0, 0, 0.5f, {180, 45}},               // z up
        {front, 0, 0.5f, 0, {180, 90}},               // y away from the viewer
        {{1.5707963f, 0, 1}, 0, 0.5f, 0, {135, 90}},  // a quarter turn brings y to the left
        {{0, 1.5707963f, 1}, 0, 0.5f, 0, {180, 45}},  // seen from above, y points up
        {{0, 0, 2}, 0.5f, 0, 0, {270, 90}},           // zoom scales about the centre
    };
    for (const auto& r : rows) {
        const ImVec2 got = p3::project(r.v, r.x, r.y, r.z, a, b);
        EXPECT_NEAR(got.x, r.want.x, 1e-3f) << r.x << r.y << r.z;
        EXPECT_NEAR(got.y, r.want.y, 1e-3f) << r.x << r.y << r.z;
    }
    EXPECT_LT(p3::depth(front, 0, 0.5f, 0), p3::depth(front, 0, -0.5f, 0)) << "+y is farther";
}

struct plot3d_test : ::testing::Test {
    kit_frame f;
    p3::context* ctx = p3::create_context();
    float xs[3] = {0, 1, 2}, ys[3] = {0, 1, 0}, zs[3] = {1, 2, 3};
    int begun = 0;
    std::function<void()> body = [this] {
        if (p3::begin_plot("Helix###h", ImVec2(-1, 280))) {
            ++begun;
            p3::plot_line("trajectory", xs, ys, zs, 3);
            p3::plot_scatter("samples", xs, ys, zs, 3);
            p3::end_plot();
        }
    };
    ~plot3d_test() override { p3::destroy_context(ctx); }
    p3::view view() {
        p3::view v;
        f.frame([&] { v = p3::get_view("Helix###h"); });
        return v;
    }
};

TEST_F(plot3d_test, left_drag_rotates_wheel_zooms_double_click_resets) {
    f.frame(body);
    EXPECT_EQ(begun, 1);
    const p3::view start = view();
    f.drag(ImVec2(300, 150), ImVec2(400, 170), body);
    const p3::view turned = view();
    EXPECT_NEAR(turned.yaw - start.yaw, 1.0f, 1e-4f);
    EXPECT_NEAR(turned.pitch - start.pitch, 0.2f, 1e-4f);

    f.mouse = ImVec2(300, 150);
    f.wheel = 1.0f;
    f.frame(body);
    EXPECT_NEAR(view().zoom, 1.1f, 1e-4f);

    f.click(ImVec2(300, 150), body);
    f.click(ImVec2(300, 150), body);
    const p3::view reset = view();
    EXPECT_FLOAT_EQ(reset.yaw, start.yaw);
    EXPECT_FLOAT_EQ(reset.zoom, 1.0f);
}

TEST_F(plot3d_test, a_clipped_plot_does_not_begin) {
    f.frame([&] {
        ImGui::Dummy(ImVec2(10, 2000));  // the plot falls below the window
        body();
    });
    EXPECT_EQ(begun, 0);
    f.frame(body);
    EXPECT_EQ(begun, 1) << "and the next one begins normally";
}

}  // namespace
