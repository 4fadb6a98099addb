// Runs the programs of a folder holding planted DLLs (dll_search.sh) with
// Wine tracing their DLL loads and their call of SetDefaultDllDirectories:
//   dll_search_driver FOLDER   runs FOLDER\imitation.exe (a copy of this
//                              program), then FOLDER\setup.exe, whose message
//                              box it reads and closes; prints on standard
//                              output "imitation PID", "setup PID" (as Wine's
//                              traces write them) and "box TEXT".
//   dll_search_driver --imitate   what imitation.exe does: the fault, a DLL
//                              loaded by name before the search is restricted.
// The traces go to Wine's standard error, which the programs share.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);

bool RestrictSearch() {
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (!found)
        return false;
    SetDefaultDllDirectoriesFn setDefault;
    std::memcpy(&setDefault, &found, sizeof setDefault);
    return setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

int Imitate() {
    HMODULE theme = LoadLibraryA("uxtheme.dll");
    bool restricted = RestrictSearch();
    if (theme)
        FreeLibrary(theme);
    return theme && restricted ? 0 : 1;
}

// Wine's relay trace, limited to the one call it must show (the whole relay
// trace of a window program is millions of lines). Read by each process as
// it starts.
bool TraceOnlyTheRestriction() {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Debug", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const char functions[] = "SetDefaultDllDirectories";
    LONG set =
        RegSetValueExA(key, "RelayInclude", 0, REG_SZ, reinterpret_cast<const BYTE*>(functions), sizeof functions);
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

bool Start(const std::string& program, const std::string& arguments, const std::string& folder,
           PROCESS_INFORMATION* process) {
    std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        process)) {
        std::printf("error cannot start %s (%lu)\n", program.c_str(), GetLastError());
        return false;
    }
    return true;
}

// Ends a process left running, and says so.
bool Ended(const char* what, PROCESS_INFORMATION* process, DWORD milliseconds) {
    bool ended = WaitForSingleObject(process->hProcess, milliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        std::printf("error %s still running after %lu s\n", what, milliseconds / 1000);
        TerminateProcess(process->hProcess, 99);
    }
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
    return ended;
}

struct BoxSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM param) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char kind[16] = {};
    GetClassNameA(window, kind, sizeof kind);
    if (pid == search->pid && IsWindowVisible(window) && std::strcmp(kind, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The message box of the process, waited for while the process runs.
HWND FindBox(const PROCESS_INFORMATION& process, DWORD milliseconds) {
    DWORD start = GetTickCount();
    do {
        BoxSearch search = {process.dwProcessId, nullptr};
        EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            return nullptr;
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--imitate") == 0)
        return Imitate();
    if (argc != 2) {
        std::fprintf(stderr, "usage: dll_search_driver FOLDER | --imitate\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string folder = argv[1];
    if (!TraceOnlyTheRestriction()) {
        std::printf("error cannot limit the relay trace\n");
        return 1;
    }
    // Only the started programs are traced. (Wine 8 takes WINEDEBUG from the
    // environment a program is given, but not WINEDLLOVERRIDES: dll_search.sh
    // sets that one for all.)
    SetEnvironmentVariableA("WINEDEBUG", "+pid,+loaddll,+relay");
    // Emulated PE32 programs start slowly.
    const DWORD kWait = 300000;

    PROCESS_INFORMATION imitation;
    if (!Start(folder + "\\imitation.exe", "--imitate", folder, &imitation))
        return 1;
    std::printf("imitation %04lx\n", imitation.dwProcessId);
    if (!Ended("imitation", &imitation, kWait))
        return 1;

    PROCESS_INFORMATION setup;
    if (!Start(folder + "\\setup.exe", "", folder, &setup))
        return 1;
    std::printf("setup %04lx\n", setup.dwProcessId);
    HWND box = FindBox(setup, kWait);
    if (box) {
        char text[256] = {};
        HWND item = GetDlgItem(box, 0xFFFF);
        if (item)
            GetWindowTextA(item, text, sizeof text);
        std::printf("box %s\n", text);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    } else {
        std::printf("error no message box from setup.exe\n");
    }
    return Ended("setup", &setup, kWait) && box ? 0 : 1;
}
