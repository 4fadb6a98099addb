// A stand-in for the programs a setup starts, behaving by its own file name:
// it records its command line, its arguments (as it parses them, and as its
// WinMain receives them) and its current folder in
// "<its name>.ran" beside itself, with its build mark; "code<N>" in the name makes it end with
// exit code N, "sleep<N>" makes it wait N ms first. With VEL_FIXTURE_HOLD
// naming a file in its environment it keeps running, once its record is
// written, while that file exists (two minutes at most).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A test makes a program to put in this one's place by rewriting these bytes
// in a copy ("fixture-build=REPLACED"): the record then tells, from the code
// that ran, which of the two it was.
volatile const char kBuild[] = "fixture-build=ORIGINAL";

unsigned long NumberAfter(const char* name, const char* key, unsigned long otherwise) {
    const char* at = std::strstr(name, key);
    if (!at)
        return otherwise;
    return std::strtoul(at + std::strlen(key), nullptr, 10);
}

const char* Arguments(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    if (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR winMainLine, int) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return 100;
    const char* slash = std::strrchr(self, '\\');
    const char* name = slash ? slash + 1 : self;
    char record[MAX_PATH + 8];
    std::snprintf(record, sizeof record, "%s.ran", self);
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    unsigned long sleepMs = NumberAfter(name, "sleep", 0);
    if (sleepMs)
        Sleep(sleepMs);
    if (FILE* f = std::fopen(record, "wb")) {
        std::fprintf(f, "cmdline=%s\nargs=%s\nwinmain=%s\ncwd=%s\nbuild=%s\n", GetCommandLineA(),
                     Arguments(GetCommandLineA()), winMainLine ? winMainLine : "", folder,
                     const_cast<const char*>(kBuild) + 14);
        std::fclose(f);
    }
    if (const char* hold = std::getenv("VEL_FIXTURE_HOLD"))
        for (int i = 0; i < 2400 && GetFileAttributesA(hold) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
    return static_cast<int>(NumberAfter(name, "code", 0));
}
