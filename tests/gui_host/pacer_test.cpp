#include <gtest/gtest.h>

#include "pacer.h"

// The controller's coefficients and signs: P 0.8, I 0.1 accumulated, D 0.05.
TEST(frame_pacer, controller_terms) {
    frame_pacer p(15.0);
    const double T = 1000000.0 / 15.0;
    EXPECT_DOUBLE_EQ(p.frame_period_us(), T);
    // Late frame: error -1000, integral -100.
    EXPECT_NEAR(p.control(T + 1000), -800 - 100 - 50, 1e-6);
    // Early frame: error 2000, integral 100, derivative 3000.
    EXPECT_NEAR(p.control(T - 2000), 1600 + 100 + 150, 1e-6);
    // On time: only the integral remains.
    EXPECT_NEAR(p.control(T), 0 + 100 + 0.05 * (0 - 2000), 1e-6);
}
