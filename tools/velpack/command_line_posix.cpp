/*
 * Copies the arguments after argv[0] into a CommandLine and records whether standard error is a
 * terminal.
 */
#include "tools/velpack/command_line.h"

#include <unistd.h>

namespace velpack {

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        line.args.emplace_back(argv[i]);
    }
    line.terminal = isatty(STDERR_FILENO) != 0;
    return line;
}

} // namespace velpack
