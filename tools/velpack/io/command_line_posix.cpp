#include "tools/velpack/io/command_line.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velpack {

CommandLine ReadCommandLine(int argc, char** argv) {
#if defined(__GLIBC__)
    // Packing frees blocks of an entry's size that the next entries take up
    // again. glibc would hand each back to the system and map it afresh,
    // and touching fresh memory costs more than the packing's own work at
    // the fast levels; so blocks up to 32 MiB come from the heap, and freed
    // heap stays with the process.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        line.args.emplace_back(argv[i]);
    }
    line.terminal = isatty(STDERR_FILENO) != 0;
    return line;
}

} // namespace velpack
