// The one place where entry data is compressed.
#pragma once
#include <cstdint>
#include <vector>

namespace velpack {

// A compressed stream of data at `level` (1 the fastest ... 9 the smallest) when one exists that is
// smaller than the data and restores to it exactly (checked by decoding it again); false when the
// data is better stored as it is.
bool EncodeEntryData(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>* stream);

} // namespace velpack
