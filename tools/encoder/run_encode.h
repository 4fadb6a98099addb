// The run-length stage of the encoder.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_pack {

// Every run of at least `minRun` repeats of the last literal becomes escape R
// and a count; R itself is doubled.
Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun);

} // namespace vel_pack
