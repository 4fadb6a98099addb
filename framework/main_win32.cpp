/*
 * Runs the application: Run registers the window classes when no previous instance is given, makes
 * the main window through StartInstance, then either hands over to an already running instance or
 * serves messages until WM_QUIT. The single-instance search goes through the application's own
 * message: Run broadcasts kSearch, other instances answer from Handle with kAnswer, and that
 * answer fills otherInstance. PumpMessages and MessageLoop share QuitReceived, so a WM_QUIT
 * drained by a pump inside Wait also ends the loop. Run deletes mainWindow on every path it takes.
 */
#include "framework/main_win32.h"

#include <new>

#include "framework/clock.h"
#include "framework/startup.h"
#include "support/text.h"

MAIN* MAIN::Current = nullptr;
bool MAIN::QuitReceived = false;

MAIN::MAIN(const char* name, HINSTANCE instance_, HINSTANCE prevInstance_, char* commandLine_, int32_t showMode_)
    : MAIN_INSTANCE(instance_), APPLI_MSG(name) {
    FrameworkStartupLinked();
    prevInstance = prevInstance_;
    commandLine = commandLine_;
    showMode = showMode_;
    dialogWindow = nullptr;
    accelerators = nullptr;
    otherInstance = nullptr;
    mainWindow = nullptr;
    appName[0] = 0;
    TextCopy(appName, name, sizeof appName);
    result = 0;
    // MAIN_INSTANCE's constructor has already set its own Current to this object; each of the two
    // destructors empties its own pointer.
    Current = this;
}

MAIN::~MAIN() {
    Current = nullptr;
    // The APPLI_MSG part unlinks itself, then MAIN_INSTANCE empties its pointer.
}

namespace {
HWND MainHwndOf(MAIN* application) {
    if (!application || !application->mainWindow)
        return nullptr;
    return application->mainWindow->hwnd;
}
} // namespace

void MAIN::Wait(uint32_t milliseconds) {
    uint32_t start = ClockMs();
    for (;;) {
        PumpMessages();
        uint32_t now = ClockMs();
        // A zero wait pumps once and returns. Unsigned subtraction keeps the elapsed time right
        // across a wrap: start 4294967290 and now 10 give 16.
        if (milliseconds == 0 || now - start >= milliseconds)
            return;
    }
}

int MAIN::IsSingleInstance() {
    return 0;
}
int MAIN::PrepareHandOver(uint32_t*) {
    return 0;
}

void MAIN::ShowMainWindow(uint32_t) {
    if (!mainWindow)
        return;
    ShowWindow(mainWindow->hwnd, ShowCommand());
    SetActiveWindow(mainWindow->hwnd);
}

void MAIN::ReceiveHandOver(uint32_t) {}

int MAIN::RegisterClasses() {
    return FENETRE::RegisterClasses(instance);
}

void MAIN::StartInstance() {
    CreateMainWindow();
}

void MAIN::CreateMainWindow() {
    mainWindow = new (std::nothrow) MAIN_FENETRE(appName);
    if (!mainWindow)
        return; // Run ends without a loop
    mainWindow->Create();
    ShowWindow(mainWindow->hwnd, showMode);
}

void MAIN::MessageLoop() {
    MSG message;
    // A WM_QUIT already taken by a pump ends the loop without waiting for
    // another message.
    while (!QuitReceived && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (QuitReceived)
            break; // taken by a pump inside a message sent during the wait
        if (dialogWindow && IsDialogMessageA(dialogWindow, &message))
            continue;
        // A keystroke the accelerator table turns into a command skips TranslateMessage; every
        // message the dialog does not take is still dispatched.
        if (!(accelerators && TranslateAcceleratorA(MainHwndOf(this), accelerators, &message)))
            TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == WM_QUIT)
            break;
    }
}

int MAIN::ShowCommand() {
    return SW_SHOW;
}

void MAIN::Handle(FEN_MESSAGE& msg) {
    HWND own = MainHwndOf(Current);
    HWND other = reinterpret_cast<HWND>(msg.lParam);
    // lParam carries the sender's main window; kSearch is answered with this instance's own main
    // window.
    switch (msg.wParam) {
    case kSearch:
        // An instance does not answer its own broadcast.
        if (other != own)
            SendMessageA(other, number, kAnswer, reinterpret_cast<LPARAM>(own));
        break;
    case kAnswer:
        // An answer naming the receiving window itself is ignored.
        if (other != msg.hwnd)
            otherInstance = other;
        break;
    case kShow:
        ShowMainWindow(static_cast<uint32_t>(msg.lParam));
        break;
    case kHandOver:
        ReceiveHandOver(static_cast<uint32_t>(msg.lParam));
        break;
    default:
        break;
    }
}

void MAIN::Run() {
    if (!prevInstance)
        RegisterClasses();
    StartInstance();
    // Without a main window nothing could ever end the loop.
    if (!mainWindow || !mainWindow->hwnd) {
        delete mainWindow;
        mainWindow = nullptr;
        return;
    }
    otherInstance = nullptr;
    // SendMessageA to HWND_BROADCAST returns only after every top-level window has handled the
    // message, so any kAnswer has already set otherInstance by the next test.
    if (IsSingleInstance())
        SendMessageA(HWND_BROADCAST, number, kSearch, reinterpret_cast<LPARAM>(MainHwndOf(this)));
    // With another instance found, this one sends it the value from PrepareHandOver, or asks it to
    // show itself, and then ends without a message loop.
    if (otherInstance) {
        uint32_t value = 0;
        if (PrepareHandOver(&value))
            PostMessageA(otherInstance, number, kHandOver, static_cast<LPARAM>(value));
        else
            PostMessageA(otherInstance, number, kShow, static_cast<LPARAM>(value));
        // Either way the window goes before its object is deleted below, so no
        // later message can reach a deleted object.
        if (mainWindow && mainWindow->hwnd && IsWindow(mainWindow->hwnd))
            DestroyWindow(mainWindow->hwnd);
    } else {
        MessageLoop();
    }
    delete mainWindow;
    mainWindow = nullptr;
}

int MAIN::PumpMessages() {
    MSG message;
    // Peeking without removing, then GetMessageA, takes that same message; the loop drains the
    // queue and stops when it is empty.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        GetMessageA(&message, nullptr, 0, 0);
        // A message taken by the dialog ends this pump early and leaves the rest queued.
        if (dialogWindow && IsDialogMessageA(dialogWindow, &message))
            return 1;
        if (!(accelerators && TranslateAcceleratorA(MainHwndOf(this), accelerators, &message)))
            TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == WM_QUIT)
            QuitReceived = true;
    }
    return 1;
}

uint32_t MAIN::ClockMs() {
    // last persists across calls and goes to ClockMsStep with the UTC time of day.
    static uint32_t last = 0;
    SYSTEMTIME now;
    GetSystemTime(&now);
    return ClockMsStep(&last, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}
