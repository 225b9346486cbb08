// Gizmo drawing and the translate manipulator's input.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gizmo_internal.h"

namespace qm_gizmo {

namespace {

// Settings and drag state shared by all gizmos. Only one drag can exist at a time, and it is tied
// to a matrix by address, so a matrix must not move in memory while it is dragged.
struct gizmo_state {
    ImDrawList* draw_list = nullptr;
    view_rect rect;
    bool orthographic = false;
    bool over = false;
    // Drag in progress.
    const float* dragged = nullptr;
    // -1 whenever no drag is running.
    int axis = -1;
    // The plane and both points are fixed when the drag begins. Each later frame measures from
    // them, so rounding errors do not add up.
    vec3 plane_normal;
    vec3 start_point;
    vec3 start_translation;
};

gizmo_state& state() {
    static gizmo_state s;
    return s;
}

// The fallback is looked up on every call, so without a set list drawing must happen inside an
// ImGui window. A list that was set stays in use until set_drawlist is called again.
ImDrawList* draw_list() { return state().draw_list ? state().draw_list : ImGui::GetWindowDrawList(); }

const ImU32 k_axis_colours[3] = {IM_COL32(230, 70, 70, 255), IM_COL32(90, 200, 90, 255),
                                 IM_COL32(80, 120, 240, 255)};
const ImU32 k_highlight = IM_COL32(255, 220, 60, 255);
const char* const k_axis_labels[3] = {"qm_gizmo_translate_x", "qm_gizmo_translate_y", "qm_gizmo_translate_z"};

// Clip-space segment cut to the part in front of the camera.
bool clip_segment(vec4 a, vec4 b, const view_rect& r, ImVec2* pa, ImVec2* pb) {
    // Points with w below this are behind the camera or too close to it, and dividing by their w
    // would flip them or blow them up.
    constexpr float near_w = 1e-3f;
    if (a.w < near_w && b.w < near_w) return false;
    if (a.w < near_w || b.w < near_w) {
        // The ends lie on opposite sides of near_w, so the divisor is not zero. With a.w = -1 and
        // b.w = 3, t is 1.001 / 4, about 0.25, and the end behind the camera moves there.
        const float t = (near_w - a.w) / (b.w - a.w);
        const vec4 m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, near_w};
        (a.w < near_w ? a : b) = m;
    }
    *pa = ndc_to_screen(a.x / a.w, a.y / a.w, r);
    *pb = ndc_to_screen(b.x / b.w, b.y / b.w, r);
    return true;
}

}  // namespace

// Call once per frame before any manipulate, which only ever turns the flag on.
void begin_frame() { state().over = false; }
void set_orthographic(bool orthographic) { state().orthographic = orthographic; }
void set_drawlist(ImDrawList* dl) { state().draw_list = dl; }
// A width or height of zero or less becomes 1, so the rectangle always has a positive extent.
void set_rect(float x, float y, float width, float height) {
    state().rect = view_rect{x, y, width > 0.0f ? width : 1.0f, height > 0.0f ? height : 1.0f};
}
bool is_over() { return state().over; }
bool is_using() { return state().dragged != nullptr; }

void draw_grid(const float* view, const float* projection, const float* matrix, float size) {
    float mvp[16];
    // With row vectors the model matrix comes first, then view, then projection. The next call
    // reads and writes mvp at once, so multiply has to allow its output to be one of its inputs.
    multiply(matrix, view, mvp);
    multiply(mvp, projection, mvp);
    ImDrawList* dl = draw_list();
    const view_rect& r = state().rect;
    dl->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), true);
    // The small margin keeps the last line at +size from being lost to rounding. Size 10 gives 21
    // lines in each direction; a size of 2.5 steps over zero, so no line gets the centre style.
    for (float f = -size; f <= size + 1e-4f; f += 1.0f) {
        const bool centre = std::fabs(f) < 1e-4f;
        const ImU32 col = centre ? IM_COL32(150, 150, 150, 255) : IM_COL32(90, 90, 90, 200);
        ImVec2 a, b;
        if (clip_segment(transform(vec4{f, 0, -size, 1}, mvp), transform(vec4{f, 0, size, 1}, mvp), r, &a,
                         &b))
            dl->AddLine(a, b, col, centre ? 1.5f : 1.0f);
        if (clip_segment(transform(vec4{-size, 0, f, 1}, mvp), transform(vec4{size, 0, f, 1}, mvp), r, &a,
                         &b))
            dl->AddLine(a, b, col, centre ? 1.5f : 1.0f);
    }
    dl->PopClipRect();
}

// Faces are sorted within one cube only. The cubes themselves paint over each other in array
// order, so pass distant ones first.
void draw_cubes(const float* view, const float* projection, const float* matrices, int count) {
    static const vec3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Faces wound clockwise seen from outside (left-handed, y up on screen).
    static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                    {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
    static const ImU32 face_colours[6] = {IM_COL32(70, 90, 200, 255), IM_COL32(110, 130, 240, 255),
                                          IM_COL32(190, 60, 60, 255), IM_COL32(240, 100, 100, 255),
                                          IM_COL32(60, 160, 60, 255), IM_COL32(100, 210, 100, 255)};
    ImDrawList* dl = draw_list();
    const view_rect& r = state().rect;
    dl->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), true);
    for (int c = 0; c < count; ++c) {
        float mvp[16];
        multiply(matrices + c * 16, view, mvp);
        multiply(mvp, projection, mvp);
        ImVec2 pts[8];
        float depth[8];
        bool visible = true;
        for (int i = 0; i < 8; ++i) {
            const vec4 p = transform(vec4{corners[i].x, corners[i].y, corners[i].z, 1}, mvp);
            // One corner at or behind the camera drops the whole cube. Its pts entry stays unset,
            // which is why nothing may be drawn from it.
            if (p.w <= 1e-3f) visible = false;
            else pts[i] = ndc_to_screen(p.x / p.w, p.y / p.w, r);
            depth[i] = p.w;
        }
        if (!visible) continue;
        int order[6] = {0, 1, 2, 3, 4, 5};
        float face_depth[6];
        for (int f = 0; f < 6; ++f) {
            face_depth[f] = 0;
            for (int k = 0; k < 4; ++k) face_depth[f] += depth[faces[f][k]];
        }
        // Farthest faces first, so nearer ones cover them. The sum of the four w values orders the
        // faces as their average would.
        std::sort(order, order + 6, [&](int a, int b) { return face_depth[a] > face_depth[b]; });
        for (int f : order) {
            const ImVec2 q[4] = {pts[faces[f][0]], pts[faces[f][1]], pts[faces[f][2]], pts[faces[f][3]]};
            // Twice the signed area of the first three corners. Screen y runs downwards, so
            // clockwise is positive: (0,0), (10,0), (10,10) gives 100 and is drawn, while an
            // edge-on face gives 0 and is skipped.
            const float winding =
                (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
            if (winding <= 0.0f) continue;  // facing away
            dl->AddConvexPolyFilled(q, 4, face_colours[f]);
            dl->AddPolyline(q, 4, IM_COL32(20, 20, 20, 255), ImDrawFlags_Closed, 1.0f);
        }
    }
    dl->PopClipRect();
}

// Each call takes the mouse, starts, continues or ends a drag, and then draws the handles. Keep
// calling it for a dragged matrix until the button is released, because the drag is ended only
// here. The unnamed parameters are ignored.
bool manipulate(const float* view, const float* projection, operation op, mode m, float* matrix, float*,
                const float*, const float*, const float*) {
    gizmo_state& s = state();
    const view_rect& r = s.rect;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect bb(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height));
    // The ID comes from the matrix's address, so several gizmos in one window stay separate.
    const ImGuiID id = window->GetID(matrix);
    ImGuiIO& io = ImGui::GetIO();

    // One item over the rectangle takes the mouse, so dragging a handle does not move the window.
    bool hovered = false, held = false, pressed = false;
    // Reacts when the button goes down instead of on release, so a drag can start at once; held
    // then stays true until the button is let go.
    if (ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav))
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);

    // No handle is picked during a drag, so passing over another one cannot switch axes. is_over
    // is therefore false while dragging, and callers that want to block other input need is_using
    // as well.
    const int hover_axis =
        (hovered && s.dragged == nullptr) ? pick_axis(io.MousePos, view, projection, matrix, m, op, r) : -1;
    s.over = s.over || hover_axis >= 0;
    bool changed = false;
    if (pressed && hover_axis >= 0) {
        const vec3 origin{matrix[12], matrix[13], matrix[14]};
        const vec3 dir = axis_direction(matrix, m, hover_axis);
        float inv_view[16];
        // In the inverse view, row 2 is the camera's forward direction and row 3 its position. The
        // plane normal is the part of to_camera at right angles to dir: with dir (1,0,0) and
        // to_camera (3,4,0), the cross products give (0,4,0), normalised to (0,1,0).
        vec3 to_camera{0, 0, -1};
        if (invert(view, inv_view)) {
            to_camera = s.orthographic ? scale(vec3{inv_view[8], inv_view[9], inv_view[10]}, -1.0f)
                                       : sub(vec3{inv_view[12], inv_view[13], inv_view[14]}, origin);
        }
        // The plane holding the axis that faces the camera best.
        const vec3 normal = normalise(cross(dir, cross(to_camera, dir)));
        vec3 hit;
        // If the mouse ray misses the plane no drag begins, and the press has no effect.
        if (intersect_plane(screen_ray(io.MousePos, view, projection, r), origin, normal, &hit)) {
            s.dragged = matrix;
            s.axis = hover_axis;
            s.plane_normal = normal;
            // Remembering where the handle was grabbed keeps the object from jumping to the mouse.
            s.start_point = hit;
            s.start_translation = origin;
        }
    }
    // Another gizmo's drag fails this test, so its matrix alone is moved.
    if (s.dragged == matrix) {
        if (!held) {
            s.dragged = nullptr;
            s.axis = -1;
        } else {
            const vec3 dir = axis_direction(matrix, m, s.axis);
            vec3 hit;
            if (intersect_plane(screen_ray(io.MousePos, view, projection, r), s.start_translation,
                                s.plane_normal, &hit)) {
                // Only the movement along the axis counts. From start_translation (2,0,0) and
                // start_point (3,0,0), a hit at (5,1,0) along x gives a dot product of 2 and a new
                // position of (4,0,0). dir must have length 1 for the handle to keep up with the
                // mouse.
                const vec3 t = add(s.start_translation, scale(dir, dot3(sub(hit, s.start_point), dir)));
                // Compared before writing, so holding the mouse still returns false.
                changed = t.x != matrix[12] || t.y != matrix[13] || t.z != matrix[14];
                matrix[12] = t.x;
                matrix[13] = t.y;
                matrix[14] = t.z;
            }
        }
    }

    ImDrawList* dl = draw_list();
    dl->PushClipRect(bb.Min, bb.Max, true);
    // The test engine macro below uses a variable named g; the cast to void avoids an unused
    // warning where the macro expands to nothing.
    ImGuiContext& g = *GImGui;
    for (int axis = 0; axis < 3; ++axis) {
        // Bit n stands for axis n: translate_x | translate_z is 5, and 5 & 2 is 0, so y is left
        // out.
        if ((op & (1 << axis)) == 0) continue;
        ImVec2 a, b;
        if (!handle_segment(view, projection, matrix, m, axis, r, &a, &b)) continue;
        const bool lit = axis == (s.dragged == matrix ? s.axis : hover_axis);
        const ImU32 col = lit ? k_highlight : k_axis_colours[axis];
        dl->AddLine(a, b, col, lit ? 4.0f : 3.0f);
        // A unit direction on screen, or zero when both ends coincide, since 1.0f is then used in
        // place of a division by zero. n is d turned by 90 degrees and spans the arrow's base.
        const ImVec2 d = (b - a) * ImInvLength(b - a, 1.0f);
        const ImVec2 n(-d.y, d.x);
        dl->AddTriangleFilled(b + d * 10.0f, b + n * 5.0f, b - n * 5.0f, col);
        // The arrow tip is an item of its own, for tools that look for a handle by name.
        const ImGuiID tip = window->GetID(k_axis_labels[axis]);
        const ImVec2 at = b - d * 6.0f;
        if (ImGui::ItemAdd(ImRect(at - ImVec2(4, 4), at + ImVec2(4, 4)), tip, nullptr, ImGuiItemFlags_NoNav))
            IMGUI_TEST_ENGINE_ITEM_INFO(tip, k_axis_labels[axis], lit ? ImGuiItemStatusFlags_HoveredRect : 0);
    }
    (void)g;
    // Drawn last so that the dot covers the point where the handles meet, and left out when the
    // origin is behind the camera.
    ImVec2 o;
    float vp[16];
    multiply(view, projection, vp);
    if (project(vec3{matrix[12], matrix[13], matrix[14]}, vp, r, &o))
        dl->AddCircleFilled(o, 4.0f, IM_COL32(240, 240, 240, 255));
    dl->PopClipRect();
    return changed;
}

}  // namespace qm_gizmo
