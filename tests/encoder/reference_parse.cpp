// The back-reference parser as it was before it was made faster, kept to
// show that the fast one makes the same choices.
#include "tests/encoder/reference_parse.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace reference_parse {

using vel_pack::BytePrices;
using vel_pack::Bytes;

namespace {

// Distances in the parser's match-length table: slot t < 255 holds distance
// 255 - t, so that the slots line up with the 255 bytes before the current
// position and the update runs over contiguous memory; slot 255 holds
// distance 0 (the zero-filled area behind the output end).
constexpr int kSlots = 256;
inline int SlotDistance(int t) {
    return t == 255 ? 0 : 255 - t;
}

// Each parse segment is priced in 32-bit sums: at most 2 * 24 bits a byte.
constexpr size_t kSegment = size_t(1) << 24;

struct DistanceGroup {
    uint32_t price;
    alignas(16) uint8_t mask[kSlots];
};

__attribute__((always_inline)) inline uint8_t MaskedMax(const uint8_t* a, const uint8_t* mask) {
    uint8_t m = 0;
    for (int t = 0; t < kSlots; ++t) {
        const uint8_t v = a[t] & mask[t];
        m = v > m ? v : m;
    }
    return m;
}

bool MatchesAt(const uint8_t* data, size_t pos, int distance, int length) {
    if (distance == 0) {
        for (int j = 0; j < length; ++j)
            if (data[pos + j] != 0)
                return false;
        return true;
    }
    if (static_cast<size_t>(distance) > pos)
        return false;
    for (int j = 0; j < length; ++j)
        if (data[pos + j] != data[pos + j - distance])
            return false;
    return true;
}

void ParseSegment(const uint8_t* data, size_t begin, size_t end, uint8_t escape, const BytePrices& prices,
                  const std::vector<DistanceGroup>& groups, const uint8_t* allowed, Bytes& out) {
    const size_t n = end - begin;
    // Every entry is written before it is read: no zero-filling.
    std::unique_ptr<uint32_t[]> best(new uint32_t[n + 1]);
    std::unique_ptr<uint8_t[]> length(new uint8_t[n]);
    std::unique_ptr<uint8_t[]> group(new uint8_t[n]);
    best[n] = 0;
    alignas(16) uint8_t ml[kSlots] = {};
    alignas(16) uint8_t early[kSlots];
    uint32_t prefixBest[256];
    uint8_t prefixLength[256];
    const uint32_t priceE = prices.bits[escape];
    const uint32_t firstGroupPrice = groups.empty() ? 0 : groups[0].price;

    for (size_t at = end; at-- > begin;) {
        const size_t rel = at - begin;
        const uint8_t cur = data[at];
        uint8_t longest = 0;
        if (at >= 255) {
            const uint8_t* win = data + at - 255;
            for (int t = 0; t < 255; ++t) {
                const uint8_t v = ml[t];
                const uint8_t eq = static_cast<uint8_t>(-(win[t] == cur));
                const uint8_t next = static_cast<uint8_t>((v + (v != 255)) & eq);
                ml[t] = next;
                const uint8_t usable = next & allowed[t];
                longest = usable > longest ? usable : longest;
            }
        } else {
            for (int t = 0; t < 255; ++t) {
                const size_t d = static_cast<size_t>(SlotDistance(t));
                const uint8_t v = ml[t];
                ml[t] = (d <= at && data[at - d] == cur) ? static_cast<uint8_t>(v + (v != 255)) : 0;
            }
        }
        ml[255] = cur == 0 ? static_cast<uint8_t>(ml[255] + (ml[255] != 255)) : 0;
        longest = std::max<uint8_t>(longest, ml[255] & allowed[255]);

        const uint8_t* lengths = ml;
        if (at < 255) {
            // Distances past the output produced so far are refused.
            std::memcpy(early, ml, kSlots);
            for (int t = 0; t < 255 - static_cast<int>(at); ++t)
                early[t] = 0;
            lengths = early;
            longest = MaskedMax(lengths, allowed);
        }

        uint32_t bestPrice = (cur == escape ? 2 * priceE : prices.bits[cur]) + best[rel + 1];
        uint8_t bestLength = 0;
        uint8_t bestGroup = 0;
        if (longest != 0 && priceE + firstGroupPrice < bestPrice) {
            uint32_t run = UINT32_MAX;
            uint8_t runLength = 0;
            for (int k = 1; k <= longest; ++k) {
                const uint32_t v = prices.bits[k] + best[rel + k];
                if (v < run) {
                    run = v;
                    runLength = static_cast<uint8_t>(k);
                }
                prefixBest[k] = run;
                prefixLength[k] = runLength;
            }
            // Groups by rising price: a group's best is at least its price
            // plus the best over every length, which bounds the search.
            for (size_t g = 0; g < groups.size(); ++g) {
                const uint32_t base = priceE + groups[g].price;
                if (base + prefixBest[longest] >= bestPrice)
                    break;
                const uint8_t reach = MaskedMax(lengths, groups[g].mask);
                if (reach == 0)
                    continue;
                const uint32_t price = base + prefixBest[reach];
                if (price < bestPrice) {
                    bestPrice = price;
                    bestLength = prefixLength[reach];
                    bestGroup = static_cast<uint8_t>(g);
                }
                if (reach == longest)
                    break;
            }
        }
        best[rel] = bestPrice;
        length[rel] = bestLength;
        group[rel] = bestGroup;
    }

    for (size_t rel = 0; rel < n;) {
        const size_t at = begin + rel;
        const int k = length[rel];
        int distance = -1;
        if (k != 0) {
            // Candidates of the chosen group whose first byte agrees; the
            // parse made sure one of them reaches k bytes.
            const DistanceGroup& chosen = groups[group[rel]];
            const uint8_t cur = data[at];
            if (chosen.mask[255] && cur == 0 && MatchesAt(data, at, 0, k))
                distance = 0;
            const int first = at >= 255 ? 0 : 255 - static_cast<int>(at);
            const uint8_t* win = data + at - (255 - first);
            uint8_t agree[kSlots] = {};
            for (int t = first; t < 255; ++t)
                agree[t] = static_cast<uint8_t>(-(win[t - first] == cur)) & chosen.mask[t];
            for (int t = 254; distance < 0 && t >= first; --t) {
                if (agree[t] && MatchesAt(data, at, SlotDistance(t), k))
                    distance = SlotDistance(t);
            }
        }
        if (distance < 0) {
            out.push_back(data[at]);
            if (data[at] == escape)
                out.push_back(escape); // E, E is one literal E
            ++rel;
            continue;
        }
        out.push_back(escape);
        out.push_back(static_cast<uint8_t>(distance));
        out.push_back(static_cast<uint8_t>(k));
        rel += static_cast<size_t>(k);
    }
}

} // namespace

Bytes ReferenceBackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const BytePrices& prices,
                             size_t segment) {
    if (segment == 0 || segment > kSegment)
        segment = kSegment;
    Bytes out;
    if (size == 0)
        return out;
    out.reserve(size + size / 16 + 16);

    // Distances of one price form a group; only the longest match of a group
    // matters, as longer matches never price above shorter ones of the
    // same group (the remaining length is free to be cut).
    alignas(16) uint8_t allowed[kSlots];
    std::vector<DistanceGroup> groups;
    std::vector<int> byPrice;
    for (int t = 0; t < kSlots; ++t) {
        const int d = SlotDistance(t);
        allowed[t] = d == escape ? 0 : 0xFF; // E, E is the literal
        if (d != escape)
            byPrice.push_back(d);
    }
    std::stable_sort(byPrice.begin(), byPrice.end(), [&](int a, int b) {
        if (prices.bits[a] != prices.bits[b])
            return prices.bits[a] < prices.bits[b];
        return a < b;
    });
    for (int d : byPrice) {
        if (groups.empty() || groups.back().price != prices.bits[d]) {
            groups.emplace_back();
            groups.back().price = prices.bits[d];
            std::memset(groups.back().mask, 0, kSlots);
        }
        const int t = d == 0 ? 255 : 255 - d;
        groups.back().mask[t] = 0xFF;
    }

    for (size_t begin = 0; begin < size; begin += segment)
        ParseSegment(data, begin, std::min(size, begin + segment), escape, prices, groups, allowed, out);
    return out;
}

} // namespace reference_parse
