#pragma once
// Steady-clock sleep and yield.
#include <cstdint>

namespace qm_os {

// Sleeps again for the rest after an early wake-up.
void sleep_for_ms(uint64_t ms);
// Same with a fractional-microsecond duration (frame pacing).
void sleep_for_us(double us);
// Hands the core to another ready thread, if there is one.
void yield_thread();

}  // namespace qm_os
