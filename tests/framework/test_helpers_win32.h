// Shared helpers of the Win32 framework tests: message boxes found and closed
// while they are up, log capture, pumping with a deadline.
#pragma once
#include "tests/log_capture.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log.h"

struct SeenBox {
    std::string caption;
    std::string text;
    HWND owner = nullptr;
};

// Watches this process for message boxes (dialog class with the text control
// 0xFFFF) from another thread, records each one and closes it with OK.
class BoxWatcher {
  public:
    explicit BoxWatcher(size_t expected = 1, DWORD timeoutMs = 20000);
    ~BoxWatcher();
    // Waits for the watcher to finish and returns what it saw.
    std::vector<SeenBox> Boxes();

  private:
    void Watch();
    size_t expected_;
    DWORD timeoutMs_;
    std::vector<SeenBox> boxes_;
    std::thread thread_;
};

using LogCapture = CaptureChannel;

// Serves the thread's messages until done() or the time runs out; true when done.
template <class Done> bool PumpUntil(Done done, DWORD timeoutMs = 5000) {
    DWORD start = GetTickCount();
    MSG msg;
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(1);
    }
    return true;
}

// Drops whatever is waiting in this thread's queue (a WM_QUIT included).
void DrainQueue();

// The framework classes registered once for the test program.
void EnsureClasses();

// Makes the shared drawing objects again when a main window object released them.
void EnsurePalette();

// The framework tests' fixture: the classes and drawing objects there, and
// nothing left waiting in the queue before and after each test.
class FrameworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureClasses();
        EnsurePalette();
        DrainQueue();
    }
    void TearDown() override { DrainQueue(); }
};

// Posts WM_QUIT to this thread after a delay unless cancelled: a guard against
// a loop that would otherwise never end.
class QuitGuard {
  public:
    explicit QuitGuard(DWORD delayMs);
    ~QuitGuard();
    bool Fired() const { return fired_; }

  private:
    DWORD threadId_;
    HANDLE cancel_;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
