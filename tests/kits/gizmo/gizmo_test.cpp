// Gizmo: matrix inverse, projection and rays with known matrices, axis picking, and a drag of
// the x handle in a headless frame.
#include <gtest/gtest.h>

#include <cmath>

#include "../kit_frame.h"
#include "qm_gizmo/gizmo.h"

namespace {

namespace gz = qm_gizmo;

constexpr float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Camera 6 units from the origin along +z, 45 degree perspective, left-handed, depth 0..1.
struct scene {
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 6, 1};
    float proj[16] = {};
    float object[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gz::view_rect rect{100, 50, 400, 300};
    float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f);
    scene() {
        proj[0] = f / (400.0f / 300.0f);
        proj[5] = f;
        proj[10] = 100.0f / 99.9f;
        proj[11] = 1.0f;
        proj[14] = -10.0f / 99.9f;
    }
    ImVec2 at(gz::vec3 p) {
        float vp[16];
        gz::multiply(view, proj, vp);
        ImVec2 s;
        EXPECT_TRUE(gz::project(p, vp, rect, &s));
        return s;
    }
};

TEST(gizmo_math, inverse_times_matrix_is_identity) {
    const float m[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, -1, 0, 0, 4, 5, 6, 1};
    float inv[16], product[16];
    ASSERT_TRUE(gz::invert(m, inv));
    gz::multiply(m, inv, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], k_identity[i], 1e-5f) << i;
    const float singular[16] = {};
    EXPECT_FALSE(gz::invert(singular, inv));
}

TEST(gizmo_math, projection_and_ray_of_known_points) {
    scene s;
    struct row {
        gz::vec3 p;
        ImVec2 want;
    } rows[] = {
        {{0, 0, 0}, {300, 200}},                              // centre of the rect
        {{1, 0, 0}, {300 + s.proj[0] / 6.0f * 200.0f, 200}},  // right, by f/aspect/z
        {{0, 1, 0}, {300, 200 - s.f / 6.0f * 150.0f}},        // up is up on screen
        {{0, 0, 94}, {300, 200}},                             // far along the view axis
    };
    for (const auto& r : rows) {
        const ImVec2 got = s.at(r.p);
        EXPECT_NEAR(got.x, r.want.x, 1e-3f);
        EXPECT_NEAR(got.y, r.want.y, 1e-3f);
    }
    float vp[16];
    gz::multiply(s.view, s.proj, vp);
    ImVec2 behind;
    EXPECT_FALSE(gz::project({0, 0, -7}, vp, s.rect, &behind)) << "behind the camera";

    const gz::ray centre = gz::screen_ray(ImVec2(300, 200), s.view, s.proj, s.rect);
    EXPECT_NEAR(centre.origin.z, -5.9f, 1e-3f) << "starts on the near plane";
    EXPECT_NEAR(centre.direction.z, 1.0f, 1e-5f);
    // A ray through a projected point passes through that point.
    const gz::ray r = gz::screen_ray(s.at({1, 1, 0}), s.view, s.proj, s.rect);
    const float t = (0 - r.origin.z) / r.direction.z;
    EXPECT_NEAR(r.origin.x + r.direction.x * t, 1.0f, 1e-3f);
    EXPECT_NEAR(r.origin.y + r.direction.y * t, 1.0f, 1e-3f);
}

TEST(gizmo_math, picks_the_axis_under_the_mouse) {
    scene s;
    const float len = gz::handle_length(s.view, s.proj, s.object, s.rect);
    EXPECT_NEAR(s.at({len, 0, 0}).x - 300.0f, 0.22f * 300.0f, 0.5f) << "handles keep a fixed screen size";
    struct row {
        ImVec2 mouse;
        int axis;
    } rows[] = {
        {s.at({len * 0.8f, 0, 0}), 0},
        {s.at({0, len * 0.8f, 0}), 1},
        {s.at({len * 0.8f, len * 0.8f, 0}), -1},
        {s.at({0, 0, 0}), -1},  // the centre belongs to no handle; z points at the camera
        {ImVec2(s.at({len * 0.5f, 0, 0}).x, s.at({0, 0, 0}).y + 5.0f), 0},
        {ImVec2(s.at({len * 0.5f, 0, 0}).x, s.at({0, 0, 0}).y + 12.0f), -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(gz::pick_axis(r.mouse, s.view, s.proj, s.object, gz::local, gz::translate,
                                r.mouse.x >= 0 ? s.rect : s.rect),
                  r.axis)
            << r.mouse.x << "," << r.mouse.y;
    EXPECT_EQ(gz::pick_axis(rows[0].mouse, s.view, s.proj, s.object, gz::local, gz::translate_y, s.rect), -1)
        << "only the chosen axes have handles";
    // Local mode follows the object's rotation: turned 90 degrees about z, x points up.
    float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(gz::pick_axis(rows[1].mouse, s.view, s.proj, turned, gz::local, gz::translate, s.rect), 0);
    EXPECT_EQ(gz::pick_axis(rows[1].mouse, s.view, s.proj, turned, gz::world, gz::translate, s.rect), 1);
}

// Dragging the x handle in a frame moves only the x translation, by the distance under the
// mouse at the object's depth.
TEST(gizmo_view, dragging_the_x_handle_moves_the_object_along_x) {
    kit_frame f;
    scene s;
    const auto body = [&] {
        gz::begin_frame();
        gz::set_orthographic(false);
        gz::set_drawlist(ImGui::GetWindowDrawList());
        gz::set_rect(s.rect.x, s.rect.y, s.rect.width, s.rect.height);
        gz::draw_grid(s.view, s.proj, k_identity, 4.0f);
        gz::draw_cubes(s.view, s.proj, s.object, 1);
        gz::manipulate(s.view, s.proj, gz::translate, gz::local, s.object);
    };
    const float len = gz::handle_length(s.view, s.proj, s.object, s.rect);
    const ImVec2 grab = s.at({len * 0.7f, 0, 0});
    const ImVec2 drop = s.at({len * 0.7f + 1.5f, 0.8f, 0});  // off the axis upwards too
    f.drag(grab, drop, body);
    // The UI floors mouse positions: within 2 pixels at the object's depth.
    const float pixel = 1.0f / (s.f * 150.0f / 6.0f);
    EXPECT_NEAR(s.object[12], 1.5f, 2.0f * pixel);
    EXPECT_FLOAT_EQ(s.object[13], 0.0f);
    EXPECT_FLOAT_EQ(s.object[14], 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(s.object[i], k_identity[i]) << i;
    EXPECT_FALSE(gz::is_using());

    // A press away from every handle moves nothing.
    const float moved = s.object[12];
    f.drag(ImVec2(150, 300), ImVec2(250, 300), body);
    EXPECT_FLOAT_EQ(s.object[12], moved);
}

}  // namespace
