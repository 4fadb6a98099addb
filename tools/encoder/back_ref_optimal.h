// The back-reference stage by optimal parsing, for the default and higher
// levels.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_pack {

// The output that expands again to `data` and whose summed price is least for
// the given prices. The parse runs in segments of `segment` bytes (0: the
// default of 16 MiB), whose references do not run past the segment's end but
// reach into the one before.
Bytes BackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const BytePrices& prices, size_t segment = 0);

// One parse of BackRefEncodeMany.
struct BackRefJob {
    uint8_t escape;
    BytePrices prices;
};
// Several parses of the same data in one sweep (they share the search for
// matches); each output equals BackRefEncode's for its job.
std::vector<Bytes> BackRefEncodeMany(const uint8_t* data, size_t size, const std::vector<BackRefJob>& jobs,
                                     size_t segment = 0);

} // namespace vel_pack
