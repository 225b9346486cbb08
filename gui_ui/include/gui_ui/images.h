#pragma once
// The PNG images embedded in the library (drawn at build time by gui_ui/images/draw_images.py).
#include <cstddef>

namespace qm_gui_images {

struct embedded_image {
    const unsigned char* bytes;
    size_t size;
};

extern const embedded_image logo;          // 240 x 84
extern const embedded_image close_normal;  // 120 x 92
extern const embedded_image close_hovered;
extern const embedded_image maximize_normal;  // 120 x 92
extern const embedded_image maximize_hovered;
extern const embedded_image restore_normal;  // 60 x 46
extern const embedded_image restore_hovered;
extern const embedded_image minimize_normal;  // 120 x 92
extern const embedded_image minimize_hovered;
extern const embedded_image check_mark;      // 48 x 48
extern const embedded_image arrow_expanded;  // 48 x 48
extern const embedded_image arrow_collapsed;
extern const embedded_image default_app_icon;  // 80 x 80
extern const embedded_image splash;            // 640 x 480
extern const embedded_image sim_icon;          // 80 x 80, the placeholder app's

}  // namespace qm_gui_images
