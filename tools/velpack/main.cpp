/*
 * Runs velpack on the parsed command line, then flushes standard output; a failed flush is
 * reported and turns the exit status into kExitRefused.
 */
#include "tools/velpack/cli.h"
#include "tools/velpack/command_line.h"

#include <iostream>

int main(int argc, char** argv) {
    const velpack::CommandLine line = velpack::ReadCommandLine(argc, argv);
    int status = velpack::RunVelpack(line.args, std::cout, std::cerr, line.terminal);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "velpack: error: cannot write standard output\n";
        return velpack::kExitRefused;
    }
    return status;
}
