/*
 * Writes every message to the error stream behind an error or warning prefix and returns the exit
 * code that callers store in *status.
 */
#include "tools/velpack/cli/reporter.h"

#include "tools/velpack/payload/names.h"

#include <ostream>

namespace velpack {
namespace {

constexpr char kError[] = "velpack: error: ";
constexpr char kWarning[] = "velpack: warning: ";

} // namespace

void Reporter::Write(const char* prefix, const std::string& message) {
    // Every message passes through EscapeControls, so control characters in paths or names cannot
    // alter the terminal.
    err_ << prefix << EscapeControls(message) << "\n";
}

int Reporter::Usage(const std::string& message) {
    Write(kError, message);
    err_ << "Try 'velpack --help' for more information.\n";
    return kExitUsage;
}

int Reporter::Refuse(const std::string& message) {
    Write(kError, message);
    return kExitRefused;
}

int Reporter::OutOfMemory() {
    err_ << kError << "not enough memory\n";
    return kExitRefused;
}

void Reporter::Warn(const std::string& message) {
    Write(kWarning, message);
}

} // namespace velpack
