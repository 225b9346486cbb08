// The steady clock every logger time-out reads. Tests hand in a clock of their own so that a
// 30-second limit passes without waiting 30 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace qm_logger {

using steady_time = std::chrono::steady_clock::time_point;
using steady_clock_fn = std::function<steady_time()>;

inline steady_time steady_now(const steady_clock_fn& clock) {
    return clock ? clock() : std::chrono::steady_clock::now();
}

// A clock that moves only when told to; readable from any thread.
class manual_steady_clock {
public:
    manual_steady_clock() : ns_(std::chrono::steady_clock::now().time_since_epoch().count()) {}
    steady_time now() const {
        return steady_time(std::chrono::steady_clock::duration(ns_.load(std::memory_order_acquire)));
    }
    void advance(std::chrono::steady_clock::duration d) {
        ns_.fetch_add(d.count(), std::memory_order_acq_rel);
    }
    steady_clock_fn function() {
        return [this] { return now(); };
    }

private:
    std::atomic<std::chrono::steady_clock::rep> ns_;
};

}  // namespace qm_logger
