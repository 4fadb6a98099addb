/*
 * Turns a UTC time of day into a millisecond count that keeps rising past midnight.
 */
#include "framework/clock.h"

uint32_t ClockMsStep(uint32_t* last, uint32_t hour, uint32_t minute, uint32_t second, uint32_t milliseconds) {
    uint32_t s = hour * 3600u + minute * 60u + second;
    uint32_t k = *last;
    // Example: k=86000 and s=10 add one day, giving s=86410.
    if (s < k)
        s = s + ((k - s + 86399u) / 86400u) * 86400u;
    *last = s;
    return s * 1000u + milliseconds;
}
