// The three stages of the encoder, one by one, for EncodeStream and for the
// tests and benchmarks that look at a single stage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vel_pack {

using Bytes = std::vector<uint8_t>;

// Byte counts of a buffer.
struct Histogram {
    uint64_t count[256] = {};
};
Histogram CountBytes(const uint8_t* data, size_t size);

// The `want` rarest byte values, rarest first. Ties prefer values that are
// least useful as a distance or a count (high values, 255 last).
std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want);

// Run-length stage: every run of at least `minRun` repeats of the last
// literal becomes escape R and a count; R itself is doubled.
Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun);

// Price in bits of each byte value in the back-reference stage's output.
struct BytePrices {
    uint32_t bits[256];
};
BytePrices FlatPrices();

// Back-reference stage by optimal parsing for the given prices: the output
// that expands again to `data` and whose summed price is least. The parse
// runs in segments of `segment` bytes (0: the default of 16 MiB), whose
// references do not run past the segment's end but reach into the one before.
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

// Back-reference stage by greedy matching, for the fast levels: at each
// position the longest match among `probes` earlier positions with the same
// next three bytes (distances 1..255 but E), taken from 4 bytes on; with
// `lazy`, a literal first when the next position matches longer.
Bytes BackRefEncodeGreedy(const uint8_t* data, size_t size, uint8_t escape, int probes, bool lazy);

// Rank code of one buffer: ranks by falling count, widths w0, w1, w2 chosen
// for the fewest bits, the table without a trailing zero byte when zero is
// the last rank.
struct RankPlan {
    bool usable = false;   // false for empty input
    uint8_t width[3] = {}; // w0, w1, w2
    int symbols = 0;       // ranks in use
    int tableSize = 0;     // entries written in the table
    uint8_t byteOfRank[256] = {};
    uint8_t rankOfByte[256] = {};
    uint64_t bits = 0;    // coded bits of the data
    size_t stageSize = 0; // header + table + coded bytes
};
RankPlan PlanRank(const Histogram& histogram, uint8_t lastByte);
// Bits of each byte's code under `plan`; bytes without a rank are priced as
// if they took the next rank, plus a share of their table entry.
BytePrices RankPrices(const RankPlan& plan);
Bytes RankEncode(const uint8_t* data, size_t size, const RankPlan& plan);
// The same, appended to `out`.
void RankEncode(const uint8_t* data, size_t size, const RankPlan& plan, Bytes* out);

// The stream's header: the flags byte, then R when runs are on, then E when
// back references are on (R first, although the back-reference stage is
// undone before the run-length one).
Bytes StreamHeader(uint8_t flags, uint8_t run, uint8_t escape);

} // namespace vel_pack
