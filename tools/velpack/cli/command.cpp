/*
 * Holds the table of every command, each with its option bit, run function and help lines, plus a
 * helper that words a count with a singular or plural noun.
 */
#include "tools/velpack/cli/command.h"

namespace velpack {

const std::vector<Command>& Commands() {
    // A function-local static builds the table once, on the first call, and every later call
    // returns the same vector. The order of the entries is the order the help lists them in, and
    // each help pair is a usage and a description whose lines are split by '\n'.
    static const std::vector<Command> commands = {
        {"pack",
         kPack,
         RunPack,
         {{"pack -o OUT [OPTION]... PATH...", "pack files (or the files of folders) into a\n"
                                              "setup program, or a bare payload"}}},
        {"wrap",
         kWrap,
         RunWrap,
         {{"wrap PAYLOAD -o OUT [--launcher STUB]", "put an existing payload into the launcher"}}},
        {"list",
         kList,
         RunList,
         {{"list FILE [--raw]", "one line per entry: index, method, data size,\n"
                                "stored size, last-write time (UTC), name\n"
                                "(control characters as \\xHH unless --raw)"},
          {"list --json FILE", "the same as a JSON array of objects (index,\n"
                               "method, size, stored, time, name)"}}},
        {"verify",
         kVerify,
         RunVerify,
         {{"verify FILE", "check every checkword, decode every entry and\n"
                          "judge every name as the launcher does"}}},
        {"extract",
         kExtract,
         RunExtract,
         {{"extract FILE [-C DIR]", "write every entry into DIR (default: .); a\n"
                                    "FILE the launcher would refuse (damaged, or\n"
                                    "a name it refuses) writes nothing, an entry\n"
                                    "that cannot be written is reported and the\n"
                                    "others are written"}}},
    };
    return commands;
}

// The singular is chosen only for exactly one, so 0 and -1 take the plural: Counted(2, "byte",
// "bytes") gives "2 bytes".
std::string Counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace velpack
