/*
 * Helpers the framework tests share: a thread that finds, records and closes this process's
 * message boxes, queue draining, one-time class registration, rebuilding of the drawing objects,
 * and a thread that posts WM_QUIT after a delay. BoxWatcher starts its thread in its constructor,
 * and Boxes joins that thread before reading the records, so the vector is only read after the
 * writer has ended. QuitGuard's thread waits on a manual-reset event that its destructor sets, so
 * a guard that goes out of scope in time ends without posting anything.
 */
#include "test_helpers_win32.h"

#include <algorithm>

#include "framework/fenetre_win32.h"
#include "framework/palette_win32.h"

namespace {
struct Search {
    DWORD pid;
    const std::vector<HWND>* known;
    HWND found;
};

// EnumWindows callback. Returning FALSE stops the enumeration at the first visible message box of
// this process that is not already in the known list.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid || !IsWindowVisible(hwnd))
        return TRUE;
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !GetDlgItem(hwnd, 0xFFFF))
        return TRUE;
    // A box that was just sent OK may still be up on the next pass; the known list keeps it from
    // being recorded twice.
    if (std::find(search->known->begin(), search->known->end(), hwnd) != search->known->end())
        return TRUE;
    search->found = hwnd;
    return FALSE;
}
} // namespace

// thread_ is declared last, so the counters and the vector are ready before the thread starts
// running Watch.
BoxWatcher::BoxWatcher(size_t expected, DWORD timeoutMs)
    : expected_(expected), timeoutMs_(timeoutMs), thread_([this] { Watch(); }) {}

BoxWatcher::~BoxWatcher() {
    if (thread_.joinable())
        thread_.join();
}

void BoxWatcher::Watch() {
    std::vector<HWND> known;
    DWORD start = GetTickCount();
    // Polls every 20 ms until the expected count is reached or the time runs out. The unsigned
    // subtraction still holds when the tick count wraps around.
    while (boxes_.size() < expected_ && GetTickCount() - start < timeoutMs_) {
        Search search{GetCurrentProcessId(), &known, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found) {
            Sleep(20);
            continue;
        }
        HWND box = search.found;
        known.push_back(box);
        SeenBox seen;
        char buffer[1024] = "";
        GetWindowTextA(box, buffer, sizeof buffer);
        seen.caption = buffer;
        // Cleared so that a failed text read leaves an empty string instead of the caption.
        buffer[0] = 0;
        GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
        seen.text = buffer;
        seen.owner = GetWindow(box, GW_OWNER);
        boxes_.push_back(seen);
        // Posted, not sent, so this thread does not block on the box's modal loop, which runs on
        // the test thread.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
}

std::vector<SeenBox> BoxWatcher::Boxes() {
    if (thread_.joinable())
        thread_.join();
    return boxes_;
}

// Messages are removed without being dispatched, so no window operation runs for them.
void DrainQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The static flag keeps registration to a single call. RegisterClasses returns 0 when the classes
// are already there.
void EnsureClasses() {
    static bool done = false;
    if (!done) {
        FENETRE::RegisterClasses(GetModuleHandleA(nullptr));
        done = true;
    }
}

void EnsurePalette() {
    // A null BackBrush is the sign that a deleted main window object released the drawing objects.
    // Items 1 to kItemCount are then made again.
    if (!PALETTE::BackBrush)
        for (int item = 1; item <= PALETTE::kItemCount; ++item)
            PALETTE::CreateItem(item);
}

QuitGuard::QuitGuard(DWORD delayMs)
    : threadId_(GetCurrentThreadId()), cancel_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), thread_([this, delayMs] {
          // WAIT_TIMEOUT means the delay passed with no cancel, so WM_QUIT goes to the thread that
          // built the guard.
          if (WaitForSingleObject(cancel_, delayMs) == WAIT_TIMEOUT) {
              fired_ = true;
              PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
          }
      }) {}

QuitGuard::~QuitGuard() {
    SetEvent(cancel_);
    thread_.join();
    CloseHandle(cancel_);
}
