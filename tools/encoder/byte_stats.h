// Counts and prices of byte values: what the stages measure of a buffer
// before they choose their escapes and codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vel_encode {

using Bytes = std::vector<uint8_t>;

// Byte counts of a buffer.
struct Histogram {
    uint64_t count[256] = {};
};
Histogram CountBytes(const uint8_t* data, size_t size);
// Adds the counts of a buffer to `histogram` (a buffer read in pieces).
void AddCounts(const uint8_t* data, size_t size, Histogram* histogram);

// The `want` rarest byte values, rarest first. Ties prefer values that are
// least useful as a distance or a count (high values, 255 last).
std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want);

// Price in bits of each byte value in the back-reference stage's output.
struct BytePrices {
    uint32_t bits[256];
};
BytePrices FlatPrices();

} // namespace vel_encode
