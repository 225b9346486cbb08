/*
 * Picks the start-up client size, limiting width and height independently of each other.
 */
#include "window_sizing.h"

void startup_client_size(const qm_window::int_rect& work_area, int* width, int* height) {
    *width = (work_area.w <= 0 || work_area.w > 1280) ? 1280 : work_area.w;
    *height = (work_area.h <= 0 || work_area.h > 800) ? 800 : work_area.h;
}
