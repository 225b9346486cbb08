/*
 * Tracks how many frames are still owed after an event and how long an idle wait may last.
 */
#include "idle_schedule.h"

void idle_schedule::frame_done(bool had_events, bool active, int64_t now_ns) {
    if (had_events) frames_left_ = k_frames_after_event;
    // The event's own frame counts: 3 drops to 2, so two more follow.
    if (frames_left_ > 0) --frames_left_;
    keep_rate_ = active || frames_left_ > 0;
    last_frame_ns_ = now_ns;
}

int idle_schedule::idle_wait_ms(int64_t now_ns) const {
    const int64_t left = last_frame_ns_ + k_longest_idle_ns - now_ns;
    return left < 1000000 ? 1 : static_cast<int>(left / 1000000);
}
