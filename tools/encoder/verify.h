// Checks a stream against the bytes it must restore, with the launcher's own
// streaming restore, holding a few pieces whatever the data's size.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vel_pack {

// True when CtDecompress(stream, capacity = size) would succeed and write
// exactly data[0..size). The data is restored and compared in pieces of at
// most `piece` bytes (256 to 16 MiB), so it never exists whole.
bool RestoresTo(const uint8_t* stream, size_t streamSize, const uint8_t* data, size_t size,
                size_t piece = size_t(64) << 10);

} // namespace vel_pack
