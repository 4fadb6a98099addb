// Millisecond clock over the UTC time of day, carried over midnight.
#pragma once
#include <cstdint>

// One reading from a time of day; *last is the seconds value of the previous
// reading (0 at start) and is updated. A time of day below it is moved forward
// by the fewest whole days that reach it.
uint32_t ClockMsStep(uint32_t* last, uint32_t hour, uint32_t minute, uint32_t second, uint32_t milliseconds);
