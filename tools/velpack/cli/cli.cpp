/*
 * Dispatches one velpack command line. It builds a Session around the caller's streams, then
 * answers --help and --version before looking at any command. Otherwise it finds the named command
 * in the table and parses that command's options before running it.
 */
#include "tools/velpack/cli/cli.h"

#include "tools/velpack/cli/command.h"
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/cli/help_text.h"
#include "tools/velpack/cli/option_table.h"

#include <ostream>

namespace velpack {
namespace {

constexpr char kVersion[] = "velpack 1.0";

} // namespace

int RunVelpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressLine,
               size_t readPiece, std::istream* in) {
    // A readPiece of zero falls back to kReadPieceBytes, so callers that take the default get the
    // usual piece size.
    Session session{out, err, progressLine, Reporter(err), readPiece != 0 ? readPiece : kReadPieceBytes, in};
    if (args.empty()) {
        return session.report.Usage("no command given");
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h") {
        out << HelpText();
        return kExitOk;
    }
    if (name == "--version") {
        out << kVersion << "\n";
        return kExitOk;
    }
    // Names are matched exactly, in table order; a name that matches no entry falls through to the
    // usage error below.
    for (const Command& command : Commands()) {
        if (name != command.name) {
            continue;
        }
        Parsed parsed;
        int status = kExitOk;
        if (!ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), command.bit, session.report, &parsed,
                          &status)) {
            return status;
        }
        // --help after the command shows the same help, once the line reads.
        if (parsed.Has("help")) {
            out << HelpText();
            return kExitOk;
        }
        return command.run(session, parsed);
    }
    return session.report.Usage("unknown command '" + name + "'");
}

} // namespace velpack
