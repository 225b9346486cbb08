// Matrix, projection and picking math of the gizmo.
#include <cmath>

#include "gizmo_internal.h"

namespace qm_gizmo {

namespace {

// Share of the rect, not of the object: a rect 600 pixels high gives handles about 132 pixels
// long.
constexpr float k_handle_pixels_per_height = 0.22f;  // handle length, share of the rect height
// Farthest the mouse may be from a handle, in pixels, for pick_axis to still choose it.
constexpr float k_pick_pixels = 7.0f;

float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Projects p onto the line through a and b and clamps t to [0, 1], so a point beyond either end is
// measured to that end. A segment of zero length takes t = 0, which avoids dividing by zero and
// gives the distance to a.
float segment_distance(ImVec2 p, ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

vec3 add(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 sub(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 scale(const vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
vec3 cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot3(const vec3& a, const vec3& b) { return dot(a, b); }
// A zero vector comes back unchanged, so callers cannot count on a result of length 1.
vec3 normalise(const vec3& a) {
    const float l = std::sqrt(dot(a, a));
    return l > 0.0f ? scale(a, 1.0f / l) : a;
}

// Treats v as a row vector multiplied by m, so the translation sits in m[12], m[13] and m[14]. The
// result is not divided by w; callers do that where they need it.
vec4 transform(const vec4& v, const float* m) {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12],
            v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
            v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
            v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
}

// With the row vectors of transform, the product applies a first and then b, which is why callers
// pass view before projection.
void multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                           a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
    // Copied only once r is complete, so out may be the same array as a or b.
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

// Builds the matrix of cofactors already transposed (the adjugate), then divides it by the
// determinant. On failure out is left untouched, and since inv is finished before out is written,
// out may be m itself.
bool invert(const float* m, float* out) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of m times the first column of the adjugate gives the determinant without
    // further products of three.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The limit is absolute, not relative to the size of the entries: a pure scale of 1e-5 on
    // three axes has determinant 1e-15 and counts as singular.
    if (std::fabs(det) < 1e-12f) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}

// Screen y grows downwards while ny grows upwards, hence the minus: ny = 1 lands on r.y and ny =
// -1 on r.y + r.height.
ImVec2 ndc_to_screen(float nx, float ny, const view_rect& r) {
    return ImVec2(r.x + (nx * 0.5f + 0.5f) * r.width, r.y + (0.5f - ny * 0.5f) * r.height);
}

bool project(const vec3& p, const float* vp, const view_rect& r, ImVec2* out) {
    const vec4 c = transform(vec4{p.x, p.y, p.z, 1.0f}, vp);
    // A perspective projection gives w near or below zero at or behind the camera, where the
    // division would blow up or mirror the point. The output is not written then.
    if (c.w <= 1e-5f) return false;
    *out = ndc_to_screen(c.x / c.w, c.y / c.w, r);
    return true;
}

// Undoes ndc_to_screen for the pixel, then takes the points at depth 0 and 1 back through the
// inverse of view times projection. The ray starts at the depth 0 point and runs towards the
// other. A matrix that cannot be inverted yields a default ray.
ray screen_ray(ImVec2 s, const float* view, const float* projection, const view_rect& r) {
    float vp[16], inv[16];
    multiply(view, projection, vp);
    ray out;
    if (!invert(vp, inv)) return out;
    // The centre of the rect gives nx = ny = 0, and its left edge gives nx = -1. Width and height
    // must not be zero.
    const float nx = (s.x - r.x) / r.width * 2.0f - 1.0f;
    const float ny = 1.0f - (s.y - r.y) / r.height * 2.0f;
    const vec4 a = transform(vec4{nx, ny, 0.0f, 1.0f}, inv);
    const vec4 b = transform(vec4{nx, ny, 1.0f, 1.0f}, inv);
    const vec3 near{a.x / a.w, a.y / a.w, a.z / a.w};
    const vec3 far{b.x / b.w, b.y / b.w, b.z / b.w};
    out.origin = near;
    out.direction = normalise(sub(far, near));
    return out;
}

vec3 axis_direction(const float* matrix, mode m, int axis) {
    if (m == world) return vec3{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    // Row number axis of the matrix is that axis in world space (axis 2 reads elements 8 to 10).
    // Normalising removes the object's scale, so it does not stretch the handle.
    return normalise(vec3{matrix[axis * 4 + 0], matrix[axis * 4 + 1], matrix[axis * 4 + 2]});
}

// World length that covers the same number of pixels at whatever depth the origin lies. With
// projection[5] = 1, height 600 and w = 5, a unit covers 60 pixels and the length is 132 / 60 =
// 2.2; at w = 10 it doubles to 4.4.
float handle_length(const float* view, const float* projection, const float* matrix, const view_rect& r) {
    float vp[16];
    multiply(view, projection, vp);
    const vec4 c = transform(vec4{matrix[12], matrix[13], matrix[14], 1.0f}, vp);
    // Keeps the division finite for an origin at or behind the camera; handle_segment rejects that
    // case itself through project.
    const float w = c.w > 1e-5f ? c.w : 1e-5f;
    const float pixels_per_unit = std::fabs(projection[5]) * r.height * 0.5f / w;
    return pixels_per_unit > 0.0f ? k_handle_pixels_per_height * r.height / pixels_per_unit : 1.0f;
}

// Projects the origin and the tip of the axis to the screen. The segment handed back starts 15% of
// the way along, so a handle of 100 pixels leaves 15 free around the origin. When it returns
// false, from and to are not written.
bool handle_segment(const float* view, const float* projection, const float* matrix, mode m, int axis,
                    const view_rect& r, ImVec2* from, ImVec2* to) {
    float vp[16];
    multiply(view, projection, vp);
    const vec3 o{matrix[12], matrix[13], matrix[14]};
    const vec3 e = add(o, scale(axis_direction(matrix, m, axis), handle_length(view, projection, matrix, r)));
    ImVec2 a, b;
    if (!project(o, vp, r, &a) || !project(e, vp, r, &b)) return false;
    // An axis pointing at the camera has no usable handle.
    const float dx = b.x - a.x, dy = b.y - a.y;
    // Squared lengths are compared, so no root is needed; the 8 pixels apply to the whole handle,
    // before the 15% is cut off.
    if (dx * dx + dy * dy < 8.0f * 8.0f) return false;
    *from = ImVec2(a.x + dx * 0.15f, a.y + dy * 0.15f);
    *to = b;
    return true;
}

// Returns the axis (0 to 2) whose handle is nearest the mouse, or -1 when none is within reach.
int pick_axis(ImVec2 mouse, const float* view, const float* projection, const float* matrix, mode m,
              operation op, const view_rect& r) {
    int best = -1;
    float best_d = k_pick_pixels;
    for (int axis = 0; axis < 3; ++axis) {
        // Bits 0, 1 and 2 of op enable the three axes.
        if ((op & (1 << axis)) == 0) continue;
        ImVec2 a, b;
        if (!handle_segment(view, projection, matrix, m, axis, r, &a, &b)) continue;
        const float d = segment_distance(mouse, a, b);
        // Since best_d starts at the pick radius, a single test covers both reach and nearness. A
        // handle exactly 7 pixels away still counts, and on a tie the later axis wins.
        if (d <= best_d) {
            best_d = d;
            best = axis;
        }
    }
    return best;
}

// Solves for the t at which origin + t * direction lies in the plane. A negative t is accepted, so
// the point may lie behind the ray's origin.
bool intersect_plane(const ray& ry, const vec3& point, const vec3& normal, vec3* out) {
    const float denom = dot(ry.direction, normal);
    // The ray runs nearly parallel to the plane, and the division would send the point off to a
    // huge distance.
    if (std::fabs(denom) < 1e-6f) return false;
    const float t = dot(sub(point, ry.origin), normal) / denom;
    *out = add(ry.origin, scale(ry.direction, t));
    return true;
}

}  // namespace qm_gizmo
