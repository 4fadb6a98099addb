/*
 * Builds the log's time stamp for builds without Win32, from the C++ clock: the date and time come
 * from gmtime, the milliseconds from the clock's remainder. When gmtime fails, the stamp stays
 * empty.
 */
#include "support/log.h"

#include "support/text.h"

#include <chrono>
#include <ctime>

void LogTimeStamp(char* stamp, int capacity) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    stamp[0] = 0;
    if (const std::tm* t = std::gmtime(&seconds))
        TextFormat(stamp, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", t->tm_year + 1900, t->tm_mon + 1,
                   t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, millis);
}
