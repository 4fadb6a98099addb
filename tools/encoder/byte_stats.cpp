#include "tools/encoder/byte_stats.h"

#include <algorithm>

#include "archive/format.h"

namespace vel_encode {

Histogram CountBytes(const uint8_t* data, size_t size) {
    Histogram h;
    AddCounts(data, size, &h);
    return h;
}

void AddCounts(const uint8_t* data, size_t size, Histogram* histogram) {
    // Four tables break the store-to-load chain on runs of one value; 32-bit
    // counts, summed every chunk, keep them small enough to clear cheaply.
    constexpr size_t kChunk = size_t(1) << 30;
    for (size_t from = 0; from < size; from += kChunk) {
        const uint8_t* p = data + from;
        const size_t n = std::min(kChunk, size - from);
        uint32_t part[4][256] = {};
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++part[0][p[i]];
            ++part[1][p[i + 1]];
            ++part[2][p[i + 2]];
            ++part[3][p[i + 3]];
        }
        for (; i < n; ++i)
            ++part[0][p[i]];
        for (int v = 0; v < 256; ++v)
            histogram->count[v] += uint64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
    }
}

std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want) {
    // Small values make the best distances and counts, and 255 the longest
    // count, so among equally rare bytes the high ones below 255 go first:
    // one key a value, sorted as plain integers.
    constexpr int kLast = 257; // 255 after every other value of its count
    uint64_t key[256];
    for (int v = 0; v < 256; ++v) {
        const int tie = v == vel_format::kStageMaxCount ? kLast : 256 - v;
        key[v] = histogram.count[v] << 9 | static_cast<uint64_t>(tie);
    }
    want = std::max(0, std::min(want, 256));
    std::partial_sort(key, key + want, key + 256);
    std::vector<uint8_t> out;
    for (int i = 0; i < want; ++i) {
        const int tie = static_cast<int>(key[i] & 0x1FF);
        out.push_back(static_cast<uint8_t>(tie == kLast ? vel_format::kStageMaxCount : 256 - tie));
    }
    return out;
}

BytePrices FlatPrices() {
    BytePrices p;
    for (uint32_t& b : p.bits)
        b = 8;
    return p;
}

} // namespace vel_encode
