// The velpack command line, callable in-process for tests.
#pragma once
#include "tools/velpack/cli/reporter.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace velpack {

// args are the arguments behind the program name, as UTF-8. progressLine:
// err is a terminal, where pack may redraw a progress line in place.
// readPiece: the largest piece a payload is read in (0: the usual size; tests
// make it small to read entries in many pieces). in: standard input, for
// pack --files-from=- (null: none, read as empty).
int RunVelpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressLine = false,
               size_t readPiece = 0, std::istream* in = nullptr);

} // namespace velpack
