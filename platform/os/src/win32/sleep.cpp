#include "qm_os/sleep.h"

#include <windows.h>

#include <limits>

namespace qm_os {
namespace {

// The performance counter in nanoseconds (its frequency is fixed at boot).
int64_t now_ns() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const int64_t ticks = c.QuadPart;
    return (ticks / frequency) * 1000000000 + (ticks % frequency) * 1000000000 / frequency;
}

// Sleep with the remaining time raised to whole milliseconds, again after an early wake-up.
void sleep_until_ns(int64_t deadline_ns) {
    for (;;) {
        const int64_t now = now_ns();
        if (now >= deadline_ns) return;
        const int64_t left_ms = (deadline_ns - now + 999999) / 1000000;
        Sleep(static_cast<DWORD>(left_ms > 0x7FFFFFFF ? 0x7FFFFFFF : left_ms));
    }
}

int64_t deadline_after_ns(double ns) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t now = now_ns();
    return ns < static_cast<double>(max - now) ? now + static_cast<int64_t>(ns) : max;
}

}  // namespace

void sleep_for_ms(uint64_t ms) { sleep_until_ns(deadline_after_ns(static_cast<double>(ms) * 1e6)); }

void sleep_for_us(double us) {
    if (!(us > 0)) return;
    sleep_until_ns(deadline_after_ns(us * 1000.0));
}

void yield_thread() { SwitchToThread(); }

}  // namespace qm_os
