// Numbered log channels. Every report goes to the channel of its code and to
// channel 0. Channels link themselves into a list, newest at the head, and
// unlink when destroyed.
#pragma once
#include <cstdint>

class LogChannel {
  public:
    explicit LogChannel(uint16_t code);
    virtual ~LogChannel(); // slot 0
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    // Slot 1: receives a text valid only during the call.
    virtual void Write(const char* text) = 0;

    LogChannel* next = nullptr;
    uint16_t code;

    static LogChannel* Head;
    static char DefaultText[256]; // stays empty; stands for a missing text
};

// The first channel whose code equals the low 16 bits of code, or null.
LogChannel* FindLogChannel(int32_t code);

// Writes text (or the default text when null) on channel code, then on channel
// 0 when code is not 0. Missing channels are skipped silently.
void LogReport(int32_t code, const char* text);

// Report codes used by the system.
enum LogCode : int32_t {
    kLogDialogs = 67,
    kLogPayload = 69,
    kLogProgramStart = 101,
};

// Appends each report to a file as one line: the UTC time
// ("2026-01-31T12:34:56.789Z"), a blank, the text with its line breaks made
// blanks and its other control bytes written "\x1B" (TextEscapeControls),
// CR LF.
class LogFileChannel : public LogChannel {
  public:
    LogFileChannel(uint16_t code, const char* path);
    void Write(const char* text) override;

  private:
    char path_[260];
};

// Writes the current UTC time as "2026-01-31T12:34:56.789Z " into stamp
// (from the system's clock: Win32's in the Windows builds, which keeps the
// C++ clock and its runtime out of the launcher).
void LogTimeStamp(char* stamp, int capacity);

// Sends each report to the debugger output (OutputDebugStringA); Windows
// builds only (log_win32.cpp).
class LogDebuggerChannel : public LogChannel {
  public:
    explicit LogDebuggerChannel(uint16_t code) : LogChannel(code) {}
    void Write(const char* text) override;
};
