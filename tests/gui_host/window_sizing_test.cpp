/*
 * Runs startup_client_size over a table of work areas: each side is capped on its own, so 1600x600
 * gives 1280x600, and 0x-5 gives the full 1280x800.
 */
#include <gtest/gtest.h>

#include "window_sizing.h"

TEST(StartupClientSize, WorkAreaClampedTo1280By800) {
    struct {
        qm_window::int_rect work;
        int w, h;
    } cases[] = {
        {{0, 0, 1920, 1080}, 1280, 800}, {{0, 0, 1024, 700}, 1024, 700}, {{100, 40, 1280, 800}, 1280, 800},
        {{0, 0, 1600, 600}, 1280, 600},  {{0, 0, 0, -5}, 1280, 800},  // unknown work area
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        startup_client_size(c.work, &w, &h);
        EXPECT_EQ(w, c.w) << c.work.w << "x" << c.work.h;
        EXPECT_EQ(h, c.h) << c.work.w << "x" << c.work.h;
    }
}
