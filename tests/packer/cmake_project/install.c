/* The product's install.exe: leaves quenda-installed.txt, holding its command
 * line, in the user's temporary folder, where a test looks for it. */
#include <windows.h>

int main(void) {
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH - 32, path);
    if (length == 0 || length >= MAX_PATH - 32) {
        return 1;
    }
    lstrcatA(path, "quenda-installed.txt");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const char* line = GetCommandLineA();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
    return CloseHandle(file) && ok ? 0 : 1;
}
