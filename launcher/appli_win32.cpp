// The application object and its hidden main window, which starts the
// installation sequence (sequence_win32.cpp) once it exists.
#include "launcher/appli_win32.h"

#include "launcher/ref_prog.h"
#include "support/text.h"

// Keeps the process's command line and defines the launcher's application object with its hidden
// main window. Once created, the window posts itself kCommandInstall; handling that runs the
// installation sequence on the kept line, then closes the window. KeepCommandLine must therefore
// run before the message loop delivers that command.
char LauncherCommandLine[kCommandLineCapacity];

void KeepCommandLine(const char* systemCommandLine) {
    LauncherCommandLine[0] = 0;
    TextCopy(LauncherCommandLine, systemCommandLine, sizeof LauncherCommandLine);
}

APPLI::APPLI(HINSTANCE instance, HINSTANCE prevInstance, char* commandLine, int32_t showMode)
    : MAIN("VelExe", instance, prevInstance, commandLine, showMode) {}

void APPLI::CreateMainWindow() {
    FormatProductTitle(appName, sizeof appName);
    mainWindow = new H_FEN(appName);
}

int APPLI::ShowCommand() {
    return SW_HIDE;
}

H_FEN::H_FEN(const char* title) : MAIN_FENETRE(title) {
    Create();
    ShowWindow(hwnd, SW_HIDE);
}

H_FEN::~H_FEN() = default;

void H_FEN::AfterCreate() {
    // Posted, not run directly, so creation completes before the sequence starts.
    PostMessageA(hwnd, WM_COMMAND, kCommandInstall, 0);
}

void H_FEN::Command(FEN_MESSAGE& msg) {
    // Only the low word carries the command identifier.
    if ((msg.wParam & 0xFFFF) != kCommandInstall)
        return;
    RunInstallation(LauncherCommandLine);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
}
