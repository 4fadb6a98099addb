// The packer's block of bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace velpack {

using Bytes = std::vector<uint8_t>;

} // namespace velpack
