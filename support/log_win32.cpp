/*
 * Win32 side of logging: GetSystemTime gives a time already in UTC with milliseconds, and the
 * debugger channel ends each report with CR LF.
 */
#include "support/log.h"

#include "support/text.h"

#include <windows.h>

void LogTimeStamp(char* stamp, int capacity) {
    SYSTEMTIME t;
    GetSystemTime(&t);
    TextFormat(stamp, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
               t.wSecond, t.wMilliseconds);
}

void LogDebuggerChannel::Write(const char* text) {
    OutputDebugStringA(text);
    OutputDebugStringA("\r\n");
}
