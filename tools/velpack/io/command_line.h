// What velpack's entry takes from the system it runs on.
#pragma once
#include <string>
#include <vector>

namespace velpack {

struct CommandLine {
    std::vector<std::string> args; // behind the program name, as UTF-8
    bool terminal = false;         // standard error is a terminal
};

// The arguments and the kind of standard error. On Windows also sets the
// standard streams to write LF line ends unchanged; with glibc, has freed
// memory kept for the next blocks.
CommandLine ReadCommandLine(int argc, char** argv);

} // namespace velpack
