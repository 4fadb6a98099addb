#include "support/log.h"

#include <windows.h>

void LogDebuggerChannel::Write(const char* text) {
    OutputDebugStringA(text);
    OutputDebugStringA("\r\n");
}
