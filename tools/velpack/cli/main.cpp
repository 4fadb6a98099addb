#include "tools/velpack/cli/cli.h"
#include "tools/velpack/io/command_line.h"

#include <iostream>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // One heap for every thread: the parse tables of a large entry's blocks
    // are made and freed on whichever thread parses them, and a heap per
    // thread keeps what each one freed (the peak at -j2 on three files of
    // 32 MiB: 144 MB with a heap per thread, 54 MB with one).
    mallopt(M_ARENA_MAX, 1);
#endif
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
