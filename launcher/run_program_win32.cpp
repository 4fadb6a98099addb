#include "launcher/run_program.h"

#include "framework/instance.h"
#include "support/log.h"
#include "support/text.h"

#include <windows.h>

int RunProgram(const char* programPath, const char* commandLine, int wait) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};

    // CreateProcessA may write into its command line, so it gets a copy; a
    // command line that would not fit is refused rather than cut.
    char command[1024];
    char* commandCopy = nullptr;
    if (commandLine) {
        if (TextLength(commandLine) >= static_cast<int>(sizeof command)) {
            LogReport(kLogProgramStart, "Erreur CreateProcess ligne de commande trop longue");
            return 0;
        }
        TextCopy(command, commandLine, sizeof command);
        commandCopy = command;
    }
    if (!CreateProcessA(programPath, commandCopy, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
        char text[256];
        TextFormat(text, sizeof text, "Erreur CreateProcess %d", static_cast<int>(GetLastError()));
        LogReport(kLogProgramStart, text);
        return 0;
    }
    CloseHandle(process.hThread);
    if (!wait) {
        CloseHandle(process.hProcess);
        return 1;
    }
    // The process handle itself tells the end, so an exit code of 259
    // (STILL_ACTIVE) cannot keep the wait going.
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        if (MAIN_INSTANCE::Current)
            MAIN_INSTANCE::Current->Wait(100);
        else
            MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
