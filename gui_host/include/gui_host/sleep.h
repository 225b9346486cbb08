#pragma once
#include <cstdint>

// Steady-clock sleep: sleeps again for the rest after an early wake-up.
void sleep_for_ms(uint64_t ms);
// Same with a fractional-microsecond duration (frame pacing).
void sleep_for_us(double us);
