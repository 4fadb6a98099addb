// A file's bytes at any offset, read through a small window on demand: the
// headers and tables of a program can be read without holding the program.
#pragma once
#include "tools/velpack/io/files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

class FileWindow {
  public:
    explicit FileWindow(const InputFile& file) : file_(file) {}

    uint64_t size() const { return file_.Size(); }
    // The byte at `at` (below size()); 0 when it cannot be read, which Error tells.
    uint8_t operator[](uint64_t at) const;
    // Why a read failed, empty when none did.
    const std::string& Error() const { return error_; }
    // length bytes at `at` straight from the file, for long runs of bytes.
    bool ReadAt(uint64_t at, uint8_t* into, size_t length, std::string* error) const {
        return file_.ReadAt(at, into, length, error);
    }

  private:
    const InputFile& file_;
    mutable std::vector<uint8_t> window_;
    mutable uint64_t start_ = 0;
    mutable std::string error_;
};

} // namespace velpack
