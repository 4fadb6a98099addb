// The core every velpack command runs on: its streams, the reporter, and the
// table of commands that dispatches and makes their lines of the help.
#pragma once
#include "tools/velpack/cli/option_table.h"
#include "tools/velpack/cli/reporter.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace velpack {

struct Session {
    std::ostream& out;
    std::ostream& err; // where pack draws its progress line
    bool progressLine; // err is a terminal
    Reporter report;
    size_t readPiece; // the largest piece a payload is read in
    std::istream* in; // standard input (pack --files-from=-); null: none
};

// Runs a command on its parsed command line; returns the exit code.
using CommandRun = int (*)(Session& session, const Parsed& parsed);

struct Command {
    const char* name;
    CommandBit bit;
    CommandRun run;
    // Its lines in the help: a usage and what it does (lines apart by '\n').
    std::vector<std::pair<const char*, const char*>> help;
};

// Every command, in the order of the help.
const std::vector<Command>& Commands();

int RunPack(Session& session, const Parsed& parsed);
int RunWrap(Session& session, const Parsed& parsed);
int RunList(Session& session, const Parsed& parsed);
int RunVerify(Session& session, const Parsed& parsed);
int RunExtract(Session& session, const Parsed& parsed);

// "1 byte", "2 bytes".
std::string Counted(int64_t n, const char* one, const char* many);

} // namespace velpack
