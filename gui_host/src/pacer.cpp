#include "pacer.h"

#include <algorithm>
#include <chrono>

#include "qm_os/sleep.h"

namespace {
constexpr double k_spin_us = 500.0;
}  // namespace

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
    const double out = 0.8 * error + integral_us_ + 0.05 * (error - previous_error_us_);
    previous_error_us_ = error;
    return out;
}

void frame_pacer::pace() {
    const int64_t now = now_ns();
    const double elapsed_us = static_cast<double>(now - last_frame_ns_) / 1000.0;
    last_frame_ns_ = now;
    const double c = control(elapsed_us);
    if (c < 0) return;
    const double wait = std::min(frame_period_us_, c);
    if (wait > 1000.0) {
        const int64_t t0 = now_ns();
        // The yield phase only hands the core to others when someone else wants it; alone, it
        // spins. 10 % of a 66 ms wait spun is 10 % of a core, so the sleep covers at least 90 %
        // and everything but the last k_spin_us, which this timer's precision easily meets.
        const double sleep_us = std::max(0.9 * wait, wait - k_spin_us);
        qm_os::sleep_for_us(static_cast<double>(static_cast<int64_t>(sleep_us)));
        while (static_cast<double>(now_ns() - t0) / 1000.0 < wait) qm_os::yield_thread();
    } else if (wait > 50.0) {
        const int64_t until = now + static_cast<int64_t>(wait) * 1000;
        while (now_ns() < until) qm_os::yield_thread();
    } else if (wait > 0.0) {
        qm_os::sleep_for_us(static_cast<double>(static_cast<int64_t>(wait)));
    }
}
