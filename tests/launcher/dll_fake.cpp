// A DLL planted beside a setup program (dll_search.sh): each process that
// loads it adds "PID PATH" (the process id in lowercase hex, as Wine's traces
// write it) to loaded.txt in the DLL's own folder. It needs only kernel32 and
// msvcrt, which every process here has loaded before it.
#include <windows.h>

namespace {

void AppendHex(char* line, int* at, DWORD value) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    for (; count < 4; ++count)
        digits[count] = '0';
    while (count > 0)
        line[(*at)++] = digits[--count];
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    char line[MAX_PATH + 16];
    int at = 0;
    AppendHex(line, &at, GetCurrentProcessId());
    line[at++] = ' ';
    for (DWORD i = 0; i < length; ++i)
        line[at++] = path[i];
    line[at++] = '\r';
    line[at++] = '\n';
    while (length > 0 && path[length - 1] != '\\')
        --length;
    const char name[] = "loaded.txt";
    if (length + sizeof name > MAX_PATH)
        return TRUE;
    for (DWORD i = 0; i < sizeof name; ++i)
        path[length + i] = name[i];
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, line, static_cast<DWORD>(at), &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}
