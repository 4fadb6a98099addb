#include "tools/velpack/cli/cli.h"
#include "tools/velpack/io/command_line.h"

#include <iostream>
#include <new>

int main(int argc, char** argv) {
    const velpack::CommandLine line = velpack::ReadCommandLine(argc, argv);
    velpack::Reporter report(std::cerr);
    int status = velpack::kExitRefused;
    try {
        status = velpack::RunVelpack(line.args, std::cout, std::cerr, line.terminal, 0, &std::cin);
    } catch (const std::bad_alloc&) {
        // Said plainly; a file being written is dropped on the way out.
        return report.OutOfMemory();
    }
    std::cout.flush();
    // A command that failed has said why; pack reports its own summary.
    if (!std::cout && status == velpack::kExitOk) {
        return report.Refuse("cannot write standard output");
    }
    return status;
}
