// A Windows program that tries, as fast as it can, to put another program in
// place of a file a setup writes: replace_racer TARGET REPLACEMENT STOPFILE
// REPORT. While STOPFILE is missing (two minutes at most) and TARGET exists,
// it copies REPLACEMENT beside TARGET and renames the copy over it; then it
// writes "tries=N replaced=N blocked=N error=E" into REPORT: how many renames
// it tried while TARGET existed, how many took, how many were refused, and
// the last refusal's error code.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::string target = argv[1];
    const std::string staging = target + ".racer";
    unsigned long tries = 0;
    unsigned long replaced = 0;
    unsigned long blocked = 0;
    unsigned long error = 0;
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 120000) {
        if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
            Sleep(0);
            continue;
        }
        if (!CopyFileA(argv[2], staging.c_str(), FALSE))
            continue;
        ++tries;
        if (MoveFileExA(staging.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            ++replaced;
        } else {
            ++blocked;
            error = GetLastError();
            DeleteFileA(staging.c_str());
        }
    }
    FILE* report = std::fopen(argv[4], "wb");
    if (!report)
        return 3;
    std::fprintf(report, "tries=%lu replaced=%lu blocked=%lu error=%lu\n", tries, replaced, blocked, error);
    std::fclose(report);
    return 0;
}
