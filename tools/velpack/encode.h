// The one place where entry data is compressed.
#pragma once
#include <cstdint>
#include <vector>

namespace velpack {

// Compression levels of the command line: 1 the fastest ... 9 the smallest.
constexpr int kFastestLevel = 1;
constexpr int kBestLevel = 9;

// A compressed stream of data at `level` when one exists that is smaller
// than the data and restores to it exactly (checked by decoding it again);
// false when the data is better stored as it is.
bool EncodeEntryData(const std::vector<uint8_t> &data, int level, std::vector<uint8_t> *stream);

} // namespace velpack
