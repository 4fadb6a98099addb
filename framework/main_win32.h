// The application object: registers the window classes, makes the main
// window, hands over to a running instance or runs the message loop.
#pragma once
#include <windows.h>
#include <cstdint>
#include "framework/appli_msg.h"
#include "framework/fenetre_win32.h"
#include "framework/instance_win32.h"

class MAIN : public MAIN_INSTANCE, public APPLI_MSG {
  public:
    MAIN(const char* name, HINSTANCE instance, HINSTANCE prevInstance, char* commandLine, int32_t showMode);
    ~MAIN();

    // ---- Overridden by derived classes. Slots 0 and 1 continue MAIN_INSTANCE's.
    void Wait(uint32_t milliseconds) override; // pumps until the time has passed
    // Slot 2 on.
    virtual int IsSingleInstance();
    virtual int PrepareHandOver(uint32_t* value);
    virtual void ShowMainWindow(uint32_t value);
    virtual void ReceiveHandOver(uint32_t value);
    virtual int RegisterClasses();
    virtual void StartInstance();
    virtual void CreateMainWindow();
    virtual void MessageLoop();
    virtual int ShowCommand();

    // The single-instance answers to the application's own message.
    void Handle(FEN_MESSAGE& msg) override;

    // ---- Used by callers.
    void Run();
    // Serves the messages waiting in the queue; returns 1.
    int PumpMessages();
    // Milliseconds of the UTC day, carried over midnight.
    static uint32_t ClockMs();

    // ---- The framework's own state.
    HWND dialogWindow; // given to IsDialogMessageA; nothing sets it here
    HINSTANCE prevInstance;
    int32_t showMode;
    char* commandLine;
    HACCEL accelerators;      // given to TranslateAcceleratorA; nothing sets it here
    HWND otherInstance;       // another running instance's main window
    MAIN_FENETRE* mainWindow; // owned; deleted by Run

    static MAIN* Current;
    static bool QuitReceived; // a pump took WM_QUIT

    // wParam values of the application's own message.
    static constexpr uint32_t kSearch = 0xFFFF;
    static constexpr uint32_t kAnswer = 256;
    static constexpr uint32_t kShow = 1;
    static constexpr uint32_t kHandOver = 2;
};
