// velpack's options: one table that the parser reads and the help prints.
#pragma once
#include "tools/velpack/cli/reporter.h"

#include <map>
#include <string>
#include <vector>

namespace velpack {

// The commands, as bits of Option::commands.
enum CommandBit : unsigned { kPack = 1, kWrap = 2, kList = 4, kVerify = 8, kExtract = 16 };

struct Option {
    const char* longName;
    char shortName;    // 0: none; '#': the level flags -1 ... -9, the digit as the value
    const char* value; // what the help calls its value; nullptr for a flag (the bash completion
                       // offers files for OUT, STUB, LIST and FILE..., folders for DIR)
    unsigned commands; // the commands that take it (0: only as the first argument)
    const char* help;  // its lines in the help; nullptr when its command's line tells it
};

// Every option, in the order of the help.
const std::vector<Option>& Options();

struct Parsed {
    std::map<std::string, std::string> options;               // by long name, the last value given
    std::map<std::string, std::vector<std::string>> repeated; // by long name, every value in order
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The last value of an option, empty when it is absent.
    std::string Value(const std::string& name) const;
};

// Reads args by the options command takes. False on a usage error, reported
// through report (*status then holds its exit code).
bool ParseOptions(const std::vector<std::string>& args, CommandBit command, Reporter& report, Parsed* parsed,
                  int* status);

} // namespace velpack
