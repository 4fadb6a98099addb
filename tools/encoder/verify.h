// Checks a stream against the bytes it must restore, with the launcher's own
// stages, holding little more than the stream and the rank stage's output.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vel_pack {

// True when CtDecompress(stream, capacity = size) would succeed and write
// exactly data[0..size). The back-reference and run-length stages run over
// pieces whose output is at most `piece` bytes, so that the restored data of
// a large entry never exists whole.
bool RestoresTo(const uint8_t* stream, size_t streamSize, const uint8_t* data, size_t size,
                size_t piece = size_t(16) << 20);

} // namespace vel_pack
