// The back-reference stage by greedy matching, for the fast levels.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_encode {

// At each position the longest match among `probes` earlier positions with
// the same next three bytes (distances 1..255 but E), taken from 4 bytes on;
// with `lazy`, a literal first when the next position matches longer.
Bytes BackRefEncodeGreedy(const uint8_t* data, size_t size, uint8_t escape, int probes, bool lazy);

} // namespace vel_encode
