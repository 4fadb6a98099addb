// A setup program written into its file as the payload comes: the file
// appears, replacing any earlier one, only once it is complete.
#pragma once
#include "tools/velpack/io/files.h"
#include "tools/velpack/pe/setup_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

class SetupFile {
  public:
    // Creates the temporary file and writes the stub's image; false with the
    // message to show (naming the output or the stub).
    // edit, when given, changes the stub's resources first.
    bool Open(const std::string& out, const std::string& stubPath, const std::vector<uint8_t>& stub, bool allowPe32Plus,
              const ResourceEdit& edit, std::string* message);
    bool Add(const uint8_t* bytes, size_t size, std::string* message);
    // SetupWriter::Patch.
    bool Patch(uint64_t at, const uint8_t* bytes, size_t size, std::string* message);
    // Settles the headers and puts the file in place.
    bool Commit(std::string* message);
    // What was changed in the stub (a signature removed), for the user.
    const std::vector<std::string>& Warnings() const { return warnings_; }

  private:
    std::string Blame(const std::string& error) const;

    std::string out_;
    std::string stubPath_;
    ReplacingFile file_;
    SetupWriter writer_;
    bool fileFailed_ = false; // the last failure was the file's, not the stub's
    std::vector<std::string> warnings_;
};

} // namespace velpack
