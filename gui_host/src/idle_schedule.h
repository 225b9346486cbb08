#pragma once
#include <cstdint>

// Decides after each rendered frame whether the loop keeps its target rate or waits for the
// next event: a few frames follow every event (the UI settles: hover, a window that appears
// after its sizing frame), every frame while something is active, and at least one frame a
// second so that polls and clocks stay current.
class idle_schedule {
public:
    static constexpr int k_frames_after_event = 3;
    static constexpr int64_t k_longest_idle_ns = 1000000000;

    // One frame was rendered at `now_ns`; `had_events` when input or a window event came
    // before it, `active` when anything asked for the next frame.
    void frame_done(bool had_events, bool active, int64_t now_ns);
    // True: pace to the target rate. False: wait for events for idle_wait_ms.
    bool keep_rate() const { return keep_rate_; }
    // Milliseconds left until the once-a-second frame is due, at least 1.
    int idle_wait_ms(int64_t now_ns) const;

private:
    int frames_left_ = 0;
    bool keep_rate_ = true;
    int64_t last_frame_ns_ = 0;
};
