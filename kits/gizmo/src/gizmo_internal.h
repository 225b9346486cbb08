#pragma once
// Vector helpers shared by the gizmo's math and drawing.
#include "qm_gizmo/gizmo.h"

namespace qm_gizmo {

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

vec3 add(const vec3& a, const vec3& b);
vec3 sub(const vec3& a, const vec3& b);
vec3 scale(const vec3& a, float s);
vec3 cross(const vec3& a, const vec3& b);
float dot3(const vec3& a, const vec3& b);
vec3 normalise(const vec3& a);
vec4 transform(const vec4& v, const float* m);
ImVec2 ndc_to_screen(float nx, float ny, const view_rect& r);
vec3 axis_direction(const float* matrix, mode m, int axis);
// Screen segment of an axis handle; false when it cannot be shown.
bool handle_segment(const float* view, const float* projection, const float* matrix, mode m, int axis,
                    const view_rect& r, ImVec2* from, ImVec2* to);
bool intersect_plane(const ray& ry, const vec3& point, const vec3& normal, vec3* out);

}  // namespace qm_gizmo
