#include "tools/velpack/io/command_line.h"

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
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n > 0 ? n : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        line.args.push_back(arg);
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
