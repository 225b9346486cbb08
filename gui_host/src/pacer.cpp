/*
 * Spaces frames by feeding each measured cycle into a PID controller and waiting for the time it
 * returns. The measured cycle includes the previous wait, because pace() stores its time stamp
 * before waiting. Without a reset(), a pause in the loop counts as one long cycle.
 */
#include "pacer.h"

#include <algorithm>
#include <chrono>

#include "qm_os/sleep.h"

frame_pacer::frame_pacer(double target_fps)
    : frame_period_us_(1000000.0 / (target_fps > 0 ? target_fps : 15.0)) {
    reset();
}

int64_t frame_pacer::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void frame_pacer::reset() {
    last_frame_ns_ = now_ns();
    previous_error_us_ = 0;
    integral_us_ = 0;
}

double frame_pacer::control(double elapsed_us) {
    const double error = frame_period_us_ - elapsed_us;
    integral_us_ += 0.1 * error;
    // At 60 fps, a first cycle of 10000 us gives an error of about 6667 and an output of 5333 +
    // 667 + 333, about 6333 us.
    const double out = 0.8 * error + integral_us_ + 0.05 * (error - previous_error_us_);
    previous_error_us_ = error;
    return out;
}

void frame_pacer::pace() {
    const int64_t now = now_ns();
    const double elapsed_us = static_cast<double>(now - last_frame_ns_) / 1000.0;
    last_frame_ns_ = now;
    const double c = control(elapsed_us);
    // The controller state is already updated here, so a late frame still shortens later waits.
    if (c < 0) return;
    const double wait = std::min(frame_period_us_, c);
    if (wait > 1000.0) {
        // A wait this long sleeps throughout: spinning its tail would keep a core busy for
        // nothing (the controller absorbs the timer's late wake-ups).
        qm_os::sleep_for_us(static_cast<double>(static_cast<int64_t>(wait)));
    } else if (wait > 50.0) {
        const int64_t until = now + static_cast<int64_t>(wait) * 1000;
        while (now_ns() < until) qm_os::yield_thread();
    } else if (wait > 0.0) {
        qm_os::sleep_for_us(static_cast<double>(static_cast<int64_t>(wait)));
    }
}
