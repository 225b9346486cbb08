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

#include "idle_schedule.h"

// After each frame: the rate is kept for the frames following an event and while anything is
// active; otherwise the loop waits until a second after the last frame.
TEST(idle_schedule, frames_after_events_activity_and_the_longest_wait) {
    struct step {
        bool events, active, keep_rate;
    };
    const step steps[] = {
        {true, false, true},                           // an event: this and two more frames at the rate
        {false, false, true},  {false, false, false},  // the third after-event frame was the last
        {false, true, true},                           // something asked for the next frame
        {false, false, false}, {true, false, true},
        {true, false, true},  // another event restarts the count
        {false, false, true},  {false, false, false},
    };
    idle_schedule s;
    int64_t now = 0;
    int i = 0;
    for (const step& st : steps) {
        s.frame_done(st.events, st.active, now);
        EXPECT_EQ(s.keep_rate(), st.keep_rate) << "step " << i++;
        now += 66000000;
    }
    const int64_t last = now - 66000000;
    EXPECT_EQ(s.idle_wait_ms(last), 1000);
    EXPECT_EQ(s.idle_wait_ms(last + 400000000), 600);
    EXPECT_EQ(s.idle_wait_ms(last + 5000000000LL), 1);  // overdue: wait as little as possible
}
