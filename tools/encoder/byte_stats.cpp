#include "tools/encoder/byte_stats.h"

#include <algorithm>
#include <numeric>

#include "archive/format.h"

namespace vel_pack {

Histogram CountBytes(const uint8_t* data, size_t size) {
    Histogram h;
    AddCounts(data, size, &h);
    return h;
}

void AddCounts(const uint8_t* data, size_t size, Histogram* histogram) {
    // Four tables break the store-to-load chain on runs of one value.
    uint64_t part[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++part[0][data[i]];
        ++part[1][data[i + 1]];
        ++part[2][data[i + 2]];
        ++part[3][data[i + 3]];
    }
    for (; i < size; ++i)
        ++part[0][data[i]];
    for (int v = 0; v < 256; ++v)
        histogram->count[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want) {
    std::vector<int> order(256);
    std::iota(order.begin(), order.end(), 0);
    // Small values make the best distances and counts, and 255 the longest
    // count, so among equally rare bytes the high ones below 255 go first.
    auto key = [](int v) { return v == vel_format::kStageMaxCount ? -1 : v; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (histogram.count[a] != histogram.count[b])
            return histogram.count[a] < histogram.count[b];
        return key(a) > key(b);
    });
    std::vector<uint8_t> out;
    for (int i = 0; i < want && i < 256; ++i)
        out.push_back(static_cast<uint8_t>(order[i]));
    return out;
}

BytePrices FlatPrices() {
    BytePrices p;
    for (uint32_t& b : p.bits)
        b = 8;
    return p;
}

} // namespace vel_pack
