// The one place velpack writes its errors and warnings, and the exit codes
// they make.
#pragma once
#include <iosfwd>
#include <string>

namespace velpack {

// Exit codes: success, a damaged or refused input, a usage error.
enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// "velpack: error: message" on standard error, control characters in the
// message escaped.
class Reporter {
  public:
    explicit Reporter(std::ostream& err) : err_(err) {}

    // A command line velpack cannot run, with the way to the help.
    int Usage(const std::string& message);
    // An input refused or damaged, or an output that cannot be written.
    int Refuse(const std::string& message);
    void Warn(const std::string& message);
    // Memory ran out: said without taking any.
    int OutOfMemory();

  private:
    void Write(const char* prefix, const std::string& message);

    std::ostream& err_;
};

} // namespace velpack
