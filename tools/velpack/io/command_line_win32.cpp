#include "tools/velpack/io/command_line.h"
#include "tools/velpack/io/wide_text.h"

#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace velpack {

CommandLine ReadCommandLine(int argc, char** argv) {
    // The ANSI argv loses characters outside the code page; take UTF-16.
    (void)argc;
    (void)argv;
    CommandLine line;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        line.args.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    // Lines end in LF alone, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console, not NUL (which _isatty also takes for a terminal).
    DWORD mode = 0;
    line.terminal = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    return line;
}

} // namespace velpack
