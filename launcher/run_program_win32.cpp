#include "launcher/run_program.h"

#include "framework/instance_win32.h"
#include "launcher/texts.h"
#include "support/log.h"
#include "support/text.h"

#include <windows.h>

#include <shellapi.h>

unsigned long ProgramStartFault = 0;

namespace {

void ReportStartError(const char* format, unsigned long error) {
    char text[256];
    TextFormat(text, sizeof text, format, static_cast<int>(error));
    LogReport(kLogProgramStart, text);
}

// Takes the armed fault: 0 when the real call is to be made.
unsigned long TakeFault() {
    unsigned long fault = ProgramStartFault;
    ProgramStartFault = 0;
    if (fault)
        SetLastError(fault);
    return fault;
}

// The start through the shell, which asks for elevation where the program
// needs it. *process receives the new process when the shell gives one.
int ShellStart(const char* programPath, const char* parameters, HANDLE* process) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // No error box of the shell's own: the launcher shows its own. The
    // elevation consent is no error box and still comes.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpFile = programPath;
    info.lpParameters = parameters && parameters[0] ? parameters : nullptr;
    info.nShow = SW_SHOW;
    // An .exe needs none of the shell's COM extensions, so COM is left alone.
    BOOL done = ShellExecuteExA(&info);
    unsigned long error = GetLastError();
    if (!done) {
        ReportStartError(kShellExecuteFailedFormat, error);
        return 0;
    }
    if (process)
        *process = info.hProcess;
    return 1;
}

} // namespace

int RunProgram(const char* programPath, const char* commandLine, int wait, int* started) {
    if (started)
        *started = 0;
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
            LogReport(kLogProgramStart, kCommandLineTooLongText);
            return 0;
        }
        TextCopy(command, commandLine, sizeof command);
        commandCopy = command;
    }
    if (TakeFault() || !CreateProcessA(programPath, commandCopy, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                       nullptr, &startup, &process)) {
        unsigned long error = GetLastError();
        ReportStartError(kCreateProcessFailedFormat, error);
        if (error != kErrorElevationRequired || !ShellStart(programPath, nullptr, &process.hProcess))
            return 0;
    }
    if (started)
        *started = 1;
    if (process.hThread)
        CloseHandle(process.hThread);
    // The shell may start the program without handing out its process; it
    // then cannot be waited for.
    if (!wait || !process.hProcess) {
        if (process.hProcess)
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

int StartProgram(const char* command, const char* programPath, const char* parameters) {
    // WinExec answers 31 or less for a start that failed.
    if (!TakeFault() && WinExec(command, SW_SHOW) > 31)
        return 1;
    unsigned long error = GetLastError();
    ReportStartError(kWinExecFailedFormat, error);
    if (error == kErrorElevationRequired)
        return ShellStart(programPath, parameters, nullptr);
    return 0;
}
