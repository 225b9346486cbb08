#pragma once
// The geometry and rules behind links: the curve between two pins, its hit test, and which
// pairs of pins may be linked.
#include <imgui.h>

namespace qm_nodes::geometry {

// Cubic curve from an output pin at `from` (leaving rightwards) to an input pin at `to`
// (arriving from the left).
struct curve {
    ImVec2 p0, p1, p2, p3;
};
curve link_curve(ImVec2 from, ImVec2 to);
ImVec2 point_at(const curve& c, float t);
// Shortest distance from p to the curve (sampled in `segments` straight pieces).
float distance_to(const curve& c, ImVec2 p, int segments = 24);

enum class pin_kind { input, output };
struct pin_info {
    int attribute;
    int node;
    pin_kind kind;
};
// A drag from `a` may end at `b`: one output and one input, on different nodes.
bool can_link(const pin_info& a, const pin_info& b);

}  // namespace qm_nodes::geometry
