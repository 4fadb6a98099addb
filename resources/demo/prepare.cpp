// The demonstration product's pre-installation program: notes how it was
// started in prepare.log beside itself and lets the installation go on
// (a non-zero exit code; 0 would stop it).
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return 1;
    char log[MAX_PATH + 16];
    std::strcpy(log, self);
    if (char* slash = std::strrchr(log, '\\'))
        std::strcpy(slash + 1, "prepare.log");
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    if (FILE* f = std::fopen(log, "wb")) {
        std::fprintf(f, "AutoInst_prepare.exe started\n  command line: %s\n  current folder: %s\n  exit code: 1\n",
                     GetCommandLineA(), cwd);
        std::fclose(f);
    }
    Sleep(300);
    return 1;
}
