#pragma once
// Gizmo kit: draws a ground grid, cubes and a translate manipulator for 4x4 matrices into a
// draw list and screen rectangle. Matrices are 16 floats for row vectors (p' = p * M, the
// translation in elements 12..14); a left-handed projection with depth 0..1 is expected.
#include <imgui.h>

namespace qm_gizmo {

enum operation : int {
    translate_x = 1 << 0,
    translate_y = 1 << 1,
    translate_z = 1 << 2,
    translate = translate_x | translate_y | translate_z,
};

enum mode : int { local, world };

void begin_frame();
void set_orthographic(bool orthographic);
void set_drawlist(ImDrawList* draw_list = nullptr);  // null: the current window's
void set_rect(float x, float y, float width, float height);

// Grid lines on the XZ plane of `matrix`, from -size to +size, one unit apart.
void draw_grid(const float* view, const float* projection, const float* matrix, float size);
// Cubes from -1 to +1 in each matrix's space, shaded by face.
void draw_cubes(const float* view, const float* projection, const float* matrices, int count);
// Handles of the chosen axes at the matrix's origin; dragging one moves `matrix` along it.
// Returns true while the matrix changes. `delta`, `snap`, `bounds` and `bounds_snap` are not
// supported and must be null.
bool manipulate(const float* view, const float* projection, operation op, mode m, float* matrix,
                float* delta = nullptr, const float* snap = nullptr, const float* bounds = nullptr,
                const float* bounds_snap = nullptr);
bool is_over();   // the mouse is over a handle (this frame)
bool is_using();  // a handle is being dragged

// The math underneath, usable without drawing.
struct vec3 {
    float x = 0, y = 0, z = 0;
};
struct ray {
    vec3 origin, direction;  // direction normalised
};
struct view_rect {
    float x = 0, y = 0, width = 1, height = 1;
};

void multiply(const float* a, const float* b, float* out);  // out = a * b
bool invert(const float* m, float* out);
// Screen position of a world point; false when it is behind the camera.
bool project(const vec3& p, const float* view_projection, const view_rect& r, ImVec2* out);
ray screen_ray(ImVec2 screen, const float* view, const float* projection, const view_rect& r);
// Axis (0 x, 1 y, 2 z) whose handle lies under `mouse`, or -1.
int pick_axis(ImVec2 mouse, const float* view, const float* projection, const float* matrix, mode m,
              operation op, const view_rect& r);
// World length of a handle, so it shows at a constant size on screen.
float handle_length(const float* view, const float* projection, const float* matrix, const view_rect& r);

}  // namespace qm_gizmo
