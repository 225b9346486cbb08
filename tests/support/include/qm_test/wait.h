#pragma once
// Waiting for a condition the GUI thread brings about, polling, with a time-out.
#include <chrono>
#include <functional>
#include <thread>

namespace qm_test {

inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace qm_test
