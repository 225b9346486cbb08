#pragma once
// The demo app's embedded images (drawn at build time by apps/demo/demo_images.py).
#include "gui_ui/images.h"

namespace qm_gui_demo_images {

extern const qm_gui_images::embedded_image picture;       // 628 x 792 RGB
extern const qm_gui_images::embedded_image icon_normal;   // 8 x 8 RGBA, grey
extern const qm_gui_images::embedded_image icon_hovered;  // white
extern const qm_gui_images::embedded_image icon_active;   // black

}  // namespace qm_gui_demo_images
