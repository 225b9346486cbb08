#pragma once
// Small drawing helpers of the gallery's pages.

// A text followed by a horizontal line to the right edge of the content region.
void qm_gui_ext_separator_text(const char* label);

// The ImGuizmo page's projection for a drawing area's aspect ratio: 45 degree vertical field
// of view, near 0.1, far 100, left-handed, depth 0 to 1.
void qm_gui_ext_gizmo_projection(float aspect, float out[16]);
