#pragma once
#include <cstdint>

// Holds the frame loop at a target rate: a PID controller on the full cycle time between
// consecutive post-present time stamps. Waits above a millisecond sleep; shorter ones yield.
class frame_pacer {
public:
    explicit frame_pacer(double target_fps);
    // Starts the cycle measurement now.
    void reset();
    // Call once after each presented frame that did not end the loop.
    void pace();
    // The wait the controller asks for, in microseconds, for a cycle of `elapsed_us`; updates
    // the controller state (exposed for tests).
    double control(double elapsed_us);
    double frame_period_us() const { return frame_period_us_; }

    static int64_t now_ns();

private:
    double frame_period_us_;
    int64_t last_frame_ns_ = 0;
    double previous_error_us_ = 0;
    double integral_us_ = 0;
};
