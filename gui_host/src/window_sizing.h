#pragma once
#include "qm_window/window_layer.h"

// The client size chosen at start-up outside automation: the work area, at most 1280 x 800 (a
// zero or negative extent also gives 1280 or 800).
void startup_client_size(const qm_window::int_rect& work_area, int* width, int* height);
