/*
 * Builds a link's cubic curve from its two end points, measures a point's distance to it by
 * walking straight pieces between sampled points, and decides which two pins may be joined, all
 * from plain values without shared state.
 */
#include "qm_nodes/link_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qm_nodes::geometry {

curve link_curve(ImVec2 from, ImVec2 to) {
    // Handles grow with the distance, so short links stay flat and long ones bend smoothly,
    // also when the input lies left of the output.
    const float d = std::max(std::fabs(to.x - from.x) * 0.5f, 40.0f);
    // From (0,0) to (200,100) d is 100, giving handles (100,0) and (100,100).
    return curve{from, ImVec2(from.x + d, from.y), ImVec2(to.x - d, to.y), to};
}

ImVec2 point_at(const curve& c, float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return ImVec2(a * c.p0.x + b * c.p1.x + d * c.p2.x + e * c.p3.x,
                  a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y);
}

namespace {

float segment_distance(ImVec2 p, ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // Projects p onto the segment as a fraction of its length; a segment of zero length uses its
    // start and avoids dividing by zero.
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
    return std::sqrt(qx * qx + qy * qy);
}

}  // namespace

float distance_to(const curve& c, ImVec2 p, int segments) {
    // With no pieces the loop would not run and the result would stay FLT_MAX.
    segments = std::max(1, segments);
    float best = FLT_MAX;
    ImVec2 prev = c.p0;
    for (int i = 1; i <= segments; ++i) {
        const ImVec2 next = point_at(c, static_cast<float>(i) / static_cast<float>(segments));
        best = std::min(best, segment_distance(p, prev, next));
        prev = next;
    }
    return best;
}

bool can_link(const pin_info& a, const pin_info& b) {
    return a.kind != b.kind && a.node != b.node && a.attribute != b.attribute;
}

}  // namespace qm_nodes::geometry
