// The velpack command line, callable in-process for tests.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace velpack {

// Exit codes: success, a damaged or refused input, a usage error.
enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// args are the arguments behind the program name, as UTF-8. progressLine:
// err is a terminal, where pack may redraw a progress line in place.
int RunVelpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressLine = false);

} // namespace velpack
