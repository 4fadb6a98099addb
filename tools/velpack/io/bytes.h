// The packer's block of bytes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

using Bytes = std::vector<uint8_t>;

// An output kept in memory, written as a file sink is: appended, and bytes
// written earlier rewritten in place (a checkword, the headers).
struct MemoryOutput {
    Bytes bytes;

    bool Write(const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    bool WriteAt(uint64_t at, const uint8_t* data, size_t size, std::string* error) {
        if (at > bytes.size() || size > bytes.size() - at) {
            *error = "a rewrite reaches past the bytes written";
            return false;
        }
        std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
};

} // namespace velpack
