/*
 * Turns each duration into a deadline on the steady clock and sleeps until that has passed, so
 * early wake-ups add no drift.
 */
#include "qm_os/sleep.h"

#include <sched.h>

#include <chrono>
#include <ctime>
#include <limits>

namespace qm_os {
namespace {

using clock_type = std::chrono::steady_clock;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

void sleep_until_ns(int64_t deadline_ns) {
    for (;;) {
        const int64_t now = now_ns();
        if (now >= deadline_ns) return;
        const int64_t left = deadline_ns - now;
        // 2,500,000,000 ns left become 2 s and 500,000,000 ns; nanosleep rejects a nanosecond part
        // of a full second or more.
        timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        nanosleep(&ts, nullptr);  // EINTR or early wake: loop and sleep the rest
    }
}

}  // namespace

void sleep_for_ms(uint64_t ms) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t now = now_ns();
    int64_t deadline = max;
    // Dividing the room left avoids overflow in the multiplication; a longer sleep keeps the
    // maximum deadline.
    if (ms <= static_cast<uint64_t>((max - now) / 1000000))
        deadline = now + static_cast<int64_t>(ms) * 1000000;
    sleep_until_ns(deadline);
}

void sleep_for_us(double us) {
    // Written as a negation so that NaN returns here too.
    if (!(us > 0)) return;
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t now = now_ns();
    const double ns = us * 1000.0;
    int64_t deadline = max;
    if (ns < static_cast<double>(max - now)) deadline = now + static_cast<int64_t>(ns);
    sleep_until_ns(deadline);
}

void yield_thread() { sched_yield(); }

}  // namespace qm_os
