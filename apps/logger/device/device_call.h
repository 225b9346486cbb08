#pragma once
// A device call on a thread of its own, so that the thread that starts it (the GUI thread)
// never waits for the device. That thread starts the call, looks whether it has finished and
// takes its result; a stop request asks the call to end early.
#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace qm_logger {

template <class Result>
class device_call {
public:
    device_call() = default;
    // Asks a running call to stop and waits for it.
    ~device_call() { cancel_and_wait(); }
    device_call(const device_call&) = delete;
    device_call& operator=(const device_call&) = delete;

    // Runs `work` on a new thread; `on_done` runs there once the result can be taken (to wake
    // the taker). False while an earlier call is active.
    bool start(std::function<Result(std::stop_token)> work, std::function<void()> on_done = {}) {
        if (active_) return false;
        result_.reset();
        finished_.store(false, std::memory_order_relaxed);
        stopped_ = false;
        active_ = true;
        thread_ =
            std::jthread([this, work = std::move(work), on_done = std::move(on_done)](std::stop_token stop) {
                result_.emplace(work(stop));
                finished_.store(true, std::memory_order_release);
                if (on_done) on_done();
            });
        return true;
    }

    // Started and its result not yet taken.
    bool active() const { return active_; }
    // The result can be taken.
    bool finished() const { return active_ && finished_.load(std::memory_order_acquire); }
    // The result, once finished (the call is then no longer active); nothing before.
    std::optional<Result> take() {
        if (!finished()) return std::nullopt;
        if (thread_.joinable()) thread_.join();
        active_ = false;
        return std::exchange(result_, std::nullopt);
    }
    // Blocks until the call has finished (for callers without a frame loop).
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

    // Asks the running call to end early (its stop callbacks run on this thread).
    void request_stop() {
        if (!active_ || stopped_) return;
        stopped_ = true;
        thread_.request_stop();
    }
    // A stop was asked of the active call.
    bool stop_requested() const { return stopped_; }
    // Stops the call, waits for it and drops its result.
    void cancel_and_wait() {
        request_stop();
        wait();
        active_ = false;
        result_.reset();
    }

private:
    std::jthread thread_;
    std::optional<Result> result_;  // written by the call's thread before finished_
    std::atomic<bool> finished_{false};
    bool active_ = false;
    bool stopped_ = false;
};

}  // namespace qm_logger
