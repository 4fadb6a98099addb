// Entry of the launcher.
#include "framework/palette_win32.h"
#include "launcher/appli_win32.h"
#include "resources/resource_ids.h"
#include "support/log.h"

#include <windows.h>

namespace {

// DLLs come from the system folder only, never from the folder the setup
// program was downloaded to (where anyone may have left a uxtheme.dll).
void RestrictDllSearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (found) {
        SetDefaultDllDirectoriesFn setDefault;
        static_assert(sizeof setDefault == sizeof found, "procedure pointer size");
        __builtin_memcpy(&setDefault, &found, sizeof setDefault);
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
            return;
    }
    SetDllDirectoryA("");
}

// The dialogs take no typed text, so no input method serves them: without
// one, no window gets an input method window of its own and no COM is started
// for one when a dialog takes the focus (measured in bench/README.md). The
// window library has loaded the input method DLL already where the system has
// one; where it has not, there is nothing to turn off.
void TurnInputMethodsOff() {
    typedef BOOL(WINAPI * ImmDisableImeFn)(DWORD);
    HMODULE imm = GetModuleHandleA("imm32.dll");
    FARPROC found = imm ? GetProcAddress(imm, "ImmDisableIME") : nullptr;
    if (!found)
        return;
    ImmDisableImeFn disable;
    static_assert(sizeof disable == sizeof found, "procedure pointer size");
    __builtin_memcpy(&disable, &found, sizeof disable);
    disable(static_cast<DWORD>(-1)); // every thread of the process
}

// The file that VELEXE_LOG names receives every report of every channel (all
// of them reach channel 0). Null when the variable is not set, or names a path
// longer than the file functions take.
LogFileChannel* LinkLogFile() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VELEXE_LOG", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return nullptr;
    return new LogFileChannel(0, path);
}

} // namespace

// The C runtime's own entry (cdecl, no arguments, never returns).
extern "C" int WinMainCRTStartup();

// The program's entry (linker option -e, launcher/CMakeLists.txt): the search
// is restricted before the runtime starts, since its static initialisers
// already call the window library, which loads DLLs by name. Only the
// loader's imports (Known DLLs, taken from the system: tests/pe) and the
// runtime's TLS callbacks (which load nothing) come earlier. Nothing here may
// need the runtime.
extern "C" __attribute__((used, externally_visible)) int VelexeEntry() {
    RestrictDllSearch();
    return WinMainCRTStartup();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR commandLine, int showMode) {
    TurnInputMethodsOff();
    LogFileChannel* logFile = LinkLogFile();
    KeepCommandLine(commandLine);
    int result;
    {
        APPLI application(instance, prevInstance, commandLine, showMode);
        if (PALETTE::MainIcon)
            DestroyIcon(PALETTE::MainIcon);
        PALETTE::MainIcon = LoadIconA(instance, kLauncherIconGroup);
        application.Run();
        result = application.result;
    }
    delete logFile;
    return result;
}
