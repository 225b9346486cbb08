// View rotation and projection of the 3-D plot.
#include <algorithm>
#include <cmath>

#include "qm_plot3d/plot3d.h"

namespace qm_plot3d {

namespace {

struct rotated {
    float x, y, z;  // x right, y up on screen, z towards the viewer
};

rotated rotate(const view& v, float x, float y, float z) {
    // Yaw turns the box about its vertical (z) axis, pitch tilts it towards the viewer.
    const float cy = std::cos(v.yaw), sy = std::sin(v.yaw);
    const float rx = x * cy - y * sy;
    const float ry = x * sy + y * cy;
    const float cp = std::cos(v.pitch), sp = std::sin(v.pitch);
    return rotated{rx, z * cp + ry * sp, -ry * cp + z * sp};
}

}  // namespace

ImVec2 project(const view& v, float x, float y, float z, const ImVec2& a, const ImVec2& b) {
    const rotated r = rotate(v, x, y, z);
    // The box's diagonal fits the smaller side at zoom 1.
    const float scale = std::min(b.x - a.x, b.y - a.y) / 2.0f * v.zoom;
    const ImVec2 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    return ImVec2(centre.x + r.x * scale, centre.y - r.y * scale);
}

float depth(const view& v, float x, float y, float z) { return rotate(v, x, y, z).z; }

}  // namespace qm_plot3d
