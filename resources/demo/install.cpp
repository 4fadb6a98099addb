// The demonstration product's install.exe: reports how it was started and
// what the setup left beside it, in install.log next to itself.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// FILETIME values from a directory search are UTC and are printed as such, without conversion to
// local time.
void PrintTime(FILE* f, const FILETIME& time) {
    SYSTEMTIME t;
    FileTimeToSystemTime(&time, &t);
    std::fprintf(f, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A result equal to the buffer size means the path was cut short.
    if (n == 0 || n >= sizeof self)
        return 1;
    char folder[MAX_PATH];
    std::strcpy(folder, self);
    // Cutting at the last backslash leaves the program's own folder, where install.log and the
    // listing go.
    if (char* slash = std::strrchr(folder, '\\'))
        *slash = 0;
    char log[MAX_PATH + 16];
    std::snprintf(log, sizeof log, "%s\\install.log", folder);
    FILE* f = std::fopen(log, "wb");
    if (!f)
        return 1;
    char cwd[MAX_PATH];
    // The current folder is logged beside the program's path so the two can be compared.
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::fprintf(f, "install.exe started\n  command line: %s\n  arguments: [%s]\n  current folder: %s\n",
                 GetCommandLineA(), arguments, cwd);
    std::fprintf(f, "files beside it:\n");
    char pattern[MAX_PATH + 8];
    std::snprintf(pattern, sizeof pattern, "%s\\*.*", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Folders, including . and .., are left out; each file is listed with the low 32 bits
            // of its size and its last write time.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            std::fprintf(f, "  %-24s %8lu bytes  ", found.cFileName, static_cast<unsigned long>(found.nFileSizeLow));
            PrintTime(f, found.ftLastWriteTime);
            std::fprintf(f, "\n");
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::fclose(f);
    // Argument text containing auto=1 anywhere suppresses the box, so an unattended run ends
    // without waiting for a click.
    if (!std::strstr(arguments, "auto=1"))
        MessageBoxA(nullptr,
                    "Installation de d\xE9monstration termin\xE9"
                    "e.",
                    "Quenda", MB_OK);
    return 0;
}
