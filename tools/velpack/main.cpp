#include "tools/velpack/cli.h"

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // The ANSI argv loses characters outside the code page; take UTF-16.
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n > 0 ? n : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    LocalFree(wide);
    // Lines end in LF alone, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console, not NUL (which _isatty also takes for a terminal).
    DWORD mode = 0;
    bool terminal = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    bool terminal = isatty(STDERR_FILENO) != 0;
#endif
    int status = velpack::RunVelpack(args, std::cout, std::cerr, terminal);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "velpack: error: cannot write standard output\n";
        return velpack::kExitRefused;
    }
    return status;
}
