// The instance part of the application object and the process-wide current
// instance (instance handle, application name, consent to close, wait).
#pragma once
#include <windows.h>
#include <cstdint>

class MAIN_INSTANCE {
  public:
    explicit MAIN_INSTANCE(HINSTANCE instance);
    ~MAIN_INSTANCE(); // empties Current
    MAIN_INSTANCE(const MAIN_INSTANCE&) = delete;
    MAIN_INSTANCE& operator=(const MAIN_INSTANCE&) = delete;

    // ---- Overridden by derived classes.
    // Slot 0: a wait that keeps the windows served (MAIN pumps messages).
    virtual void Wait(uint32_t milliseconds);
    // Slot 1: consent of the application to close its windows.
    virtual int CanClose();

    // ---- Used by callers and the framework alike.
    HINSTANCE instance;
    char appName[80]; // caption of every message box; may be rewritten
    int32_t result;   // the program's exit code

    static MAIN_INSTANCE* Current;
};

// MessageBoxA captioned with the current instance's application name (no
// caption without a current instance).
int AppMessageBox(const char* text, uint32_t type, HWND owner);
