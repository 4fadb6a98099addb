// The back-reference stage by optimal parsing, for the default and higher
// levels.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_encode {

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
// The parses of one segment data[begin..end) appended to outs (one per job),
// the bytes before `begin` being output that came before (the references
// reach up to 255 of them): what BackRefEncodeMany makes of a segment that
// starts at `begin`. For data read a segment at a time.
void BackRefEncodeSegment(const uint8_t* data, size_t begin, size_t end, const std::vector<BackRefJob>& jobs,
                          std::vector<Bytes>* outs);

} // namespace vel_encode
