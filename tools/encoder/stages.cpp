#include "tools/encoder/stages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "archive/format.h"

namespace vel_pack {

Histogram CountBytes(const uint8_t* data, size_t size)
{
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
    Histogram h;
    for (int v = 0; v < 256; ++v)
        h.count[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return h;
}

std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want)
{
    std::vector<int> order(256);
    std::iota(order.begin(), order.end(), 0);
    // Small values make the best distances and counts, and 255 the longest
    // count, so among equally rare bytes the high ones below 255 go first.
    auto key = [](int v) { return v == 255 ? -1 : v; };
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

Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun)
{
    Bytes out;
    out.reserve(size + size / 32 + 16);
    auto literal = [&](uint8_t b) {
        out.push_back(b);
        if (b == escape)
            out.push_back(escape);  // R, R is one literal R
    };
    if (minRun == 0)
        minRun = 1;
    // The decoder repeats the last literal, zero before the first one.
    uint8_t last = 0;
    size_t i = 0;
    while (i < size) {
        size_t run = 0;
        while (i + run < size && data[i + run] == last)
            ++run;
        if (run >= minRun) {
            i += run;
            while (run > 0) {
                size_t count = std::min<size_t>(run, 255);
                if (count == escape)
                    --count;  // a count equal to R would read as a literal R
                if (count == 0) {
                    literal(last);  // R = 1 and one byte left
                    run -= 1;
                    continue;
                }
                out.push_back(escape);
                out.push_back(static_cast<uint8_t>(count));
                run -= count;
            }
            continue;
        }
        for (size_t k = 0; k < run; ++k)
            literal(last);
        i += run;
        if (i < size) {
            last = data[i++];
            literal(last);
        }
    }
    return out;
}

BytePrices FlatPrices()
{
    BytePrices p;
    for (uint32_t& b : p.bits)
        b = 8;
    return p;
}

namespace {

// Distances in the parser's match-length table: slot t < 255 holds distance
// 255 - t, so that the slots line up with the 255 bytes before the current
// position and the update runs over contiguous memory; slot 255 holds
// distance 0 (the zero-filled area behind the output end).
constexpr int kSlots = 256;
inline int SlotDistance(int t) { return t == 255 ? 0 : 255 - t; }

// Each parse segment is priced in 32-bit sums: at most 2 * 24 bits a byte.
constexpr size_t kSegment = size_t(1) << 24;

struct DistanceGroup {
    uint32_t price;
    alignas(16) uint8_t mask[kSlots];
};

__attribute__((always_inline)) inline uint8_t MaskedMax(const uint8_t* a, const uint8_t* mask)
{
    uint8_t m = 0;
    for (int t = 0; t < kSlots; ++t) {
        const uint8_t v = a[t] & mask[t];
        m = v > m ? v : m;
    }
    return m;
}

bool MatchesAt(const uint8_t* data, size_t pos, int distance, int length)
{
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

// The parser's byte-wide loops gain from wider vectors where the build can
// pick them at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VEL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VEL_WIDE_VECTORS
#endif

VEL_WIDE_VECTORS
void ParseSegment(const uint8_t* data, size_t begin, size_t end, uint8_t escape,
                  const BytePrices& prices, const std::vector<DistanceGroup>& groups,
                  const uint8_t* allowed, Bytes& out)
{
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
                out.push_back(escape);  // E, E is one literal E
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

Bytes BackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const BytePrices& prices,
                    size_t segment)
{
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
        allowed[t] = d == escape ? 0 : 0xFF;  // E, E is the literal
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
        ParseSegment(data, begin, std::min(size, begin + segment), escape, prices, groups,
                     allowed, out);
    return out;
}

namespace {

inline int ClassSize(const uint8_t width[3], int k)
{
    return k < 3 ? 1 << width[k] : 1 << vel_format::kRankClass3Width;
}
inline int ClassWidth(const uint8_t width[3], int k)
{
    return k < 3 ? width[k] : vel_format::kRankClass3Width;
}

// Class of a rank index and its first index.
inline int ClassOf(const uint8_t width[3], int rank, int* base)
{
    int lo = 0;
    for (int k = 0; k < 3; ++k) {
        const int size = ClassSize(width, k);
        if (rank < lo + size) {
            *base = lo;
            return k;
        }
        lo += size;
    }
    *base = lo;
    return 3;
}

inline int CodeBits(const uint8_t width[3], int rank)
{
    int base = 0;
    const int k = ClassOf(width, rank, &base);
    return k + 1 + ClassWidth(width, k);
}

} // namespace

RankPlan PlanRank(const Histogram& histogram, uint8_t lastByte)
{
    RankPlan plan;
    std::vector<int> order;
    for (int v = 0; v < 256; ++v)
        if (histogram.count[v] != 0)
            order.push_back(v);
    if (order.empty())
        return plan;
    // Zero last among equals: a table may leave out a final zero entry.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (histogram.count[a] != histogram.count[b])
            return histogram.count[a] > histogram.count[b];
        return (a == 0 ? 256 : a) < (b == 0 ? 256 : b);
    });
    const int n = static_cast<int>(order.size());
    std::vector<uint64_t> sum(n + 1, 0);
    for (int r = 0; r < n; ++r)
        sum[r + 1] = sum[r] + histogram.count[order[r]];

    uint64_t bestBits = UINT64_MAX;
    uint8_t width[3];
    for (int w0 = 0; w0 <= vel_format::kRankMaxWidth; ++w0)
        for (int w1 = 0; w1 <= vel_format::kRankMaxWidth; ++w1)
            for (int w2 = 0; w2 <= vel_format::kRankMaxWidth; ++w2) {
                const uint8_t w[3] = {static_cast<uint8_t>(w0), static_cast<uint8_t>(w1),
                                      static_cast<uint8_t>(w2)};
                uint64_t bits = 0;
                int lo = 0;
                for (int k = 0; k < 4 && lo < n; ++k) {
                    const int hi = std::min(n, lo + ClassSize(w, k));
                    bits += (sum[hi] - sum[lo]) * static_cast<uint64_t>(k + 1 + ClassWidth(w, k));
                    lo += ClassSize(w, k);
                }
                if (bits < bestBits) {
                    bestBits = bits;
                    std::memcpy(width, w, 3);
                }
            }

    plan.usable = true;
    std::memcpy(plan.width, width, 3);
    plan.symbols = n;
    for (int r = 0; r < n; ++r) {
        plan.byteOfRank[r] = static_cast<uint8_t>(order[r]);
        plan.rankOfByte[order[r]] = static_cast<uint8_t>(r);
    }
    // Ranks from the table's size up decode as zero.
    plan.tableSize = (n >= 2 && order[n - 1] == 0) ? n - 1 : n;
    plan.bits = bestBits;
    size_t coded = static_cast<size_t>((bestBits + 7) / 8);
    int base = 0;
    const int lastClass = ClassOf(plan.width, plan.rankOfByte[lastByte], &base);
    if (bestBits != 0 && bestBits % 8 == 0 && ClassWidth(plan.width, lastClass) == 0)
        ++coded;  // a prefix on the very last bit would read as the end
    plan.stageSize = vel_format::kRankHeaderFixed + static_cast<size_t>(plan.tableSize) + coded;
    return plan;
}

BytePrices RankPrices(const RankPlan& plan)
{
    BytePrices p;
    const int next = std::min(plan.symbols, 255);
    const uint32_t unseen = static_cast<uint32_t>(CodeBits(plan.width, next)) + 4;
    for (int v = 0; v < 256; ++v)
        p.bits[v] = unseen;
    for (int r = 0; r < plan.symbols; ++r)
        p.bits[plan.byteOfRank[r]] = static_cast<uint32_t>(CodeBits(plan.width, r));
    return p;
}

Bytes RankEncode(const uint8_t* data, size_t size, const RankPlan& plan)
{
    Bytes out;
    out.reserve(plan.stageSize);
    out.push_back(static_cast<uint8_t>((plan.width[0] << 4) | plan.width[1]));
    out.push_back(plan.width[2]);
    out.push_back(static_cast<uint8_t>(plan.tableSize == 256 ? 0 : plan.tableSize));
    for (int r = 0; r < plan.tableSize; ++r)
        out.push_back(plan.byteOfRank[r]);

    // Code of each byte: k zero bits, a one bit, then w_k value bits.
    uint16_t code[256] = {};
    uint8_t codeLength[256] = {};
    for (int r = 0; r < plan.symbols; ++r) {
        int base = 0;
        const int k = ClassOf(plan.width, r, &base);
        const int w = ClassWidth(plan.width, k);
        code[plan.byteOfRank[r]] = static_cast<uint16_t>((1u << w) | static_cast<unsigned>(r - base));
        codeLength[plan.byteOfRank[r]] = static_cast<uint8_t>(k + 1 + w);
    }

    uint64_t acc = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i) {
        acc = (acc << codeLength[data[i]]) | code[data[i]];
        held += codeLength[data[i]];
        while (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(acc >> held));
        }
    }
    if (held > 0)
        out.push_back(static_cast<uint8_t>(acc << (8 - held)));  // zero bits end the data
    else if (size > 0) {
        int base = 0;
        const int k = ClassOf(plan.width, plan.rankOfByte[data[size - 1]], &base);
        if (ClassWidth(plan.width, k) == 0)
            out.push_back(0);  // four zero bits in the last byte: the end
    }
    return out;
}

Bytes StreamHeader(uint8_t flags, uint8_t run, uint8_t escape)
{
    Bytes header{flags};
    if (flags & vel_format::kFlagRunLength)
        header.push_back(run);
    if (flags & vel_format::kFlagBackRef)
        header.push_back(escape);
    return header;
}

} // namespace vel_pack
