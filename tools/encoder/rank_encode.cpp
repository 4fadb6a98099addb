#include "tools/encoder/rank_encode.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"

namespace vel_pack {

namespace {

inline int ClassSize(const uint8_t width[3], int k) {
    return k < 3 ? 1 << width[k] : 1 << vel_format::kRankClass3Width;
}
inline int ClassWidth(const uint8_t width[3], int k) {
    return k < 3 ? width[k] : vel_format::kRankClass3Width;
}

// Class of a rank index and its first index.
inline int ClassOf(const uint8_t width[3], int rank, int* base) {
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

inline int CodeBits(const uint8_t width[3], int rank) {
    int base = 0;
    const int k = ClassOf(width, rank, &base);
    return k + 1 + ClassWidth(width, k);
}

} // namespace

RankPlan PlanRank(const Histogram& histogram, uint8_t lastByte) {
    RankPlan plan;
    // Ranks by falling count, zero last among equals (a table may leave out a
    // final zero entry): one key a value, sorted as plain integers.
    uint64_t key[256];
    int n = 0;
    for (int v = 0; v < 256; ++v)
        if (histogram.count[v] != 0)
            key[n++] = (~histogram.count[v] << 9) | static_cast<uint64_t>(v == 0 ? 256 : v);
    if (n == 0)
        return plan;
    std::sort(key, key + n);
    int order[256];
    uint64_t sum[257];
    sum[0] = 0;
    for (int r = 0; r < n; ++r) {
        order[r] = static_cast<int>(key[r] & 0x1FF) & 0xFF;
        sum[r + 1] = sum[r] + histogram.count[order[r]];
    }

    // The bits of each class depend on the widths up to its own: summed
    // class by class, the first widths with the fewest bits win as before.
    uint64_t bestBits = UINT64_MAX;
    uint8_t width[3];
    const int kMax = vel_format::kRankMaxWidth;
    auto classBits = [&](int lo, int size, int prefix, int valueBits, int* next) {
        const int hi = std::min(n, lo + size);
        *next = lo + size;
        return lo >= n ? 0 : (sum[hi] - sum[lo]) * static_cast<uint64_t>(prefix + valueBits);
    };
    for (int w0 = 0; w0 <= kMax; ++w0) {
        int lo1 = 0;
        const uint64_t b0 = classBits(0, 1 << w0, 1, w0, &lo1);
        for (int w1 = 0; w1 <= kMax; ++w1) {
            int lo2 = 0;
            const uint64_t b1 = b0 + classBits(lo1, 1 << w1, 2, w1, &lo2);
            for (int w2 = 0; w2 <= kMax; ++w2) {
                int lo3 = 0;
                const uint64_t b2 = b1 + classBits(lo2, 1 << w2, 3, w2, &lo3);
                int end = 0;
                const uint64_t bits =
                    b2 + classBits(lo3, 1 << vel_format::kRankClass3Width, 4, vel_format::kRankClass3Width, &end);
                if (bits < bestBits) {
                    bestBits = bits;
                    width[0] = static_cast<uint8_t>(w0);
                    width[1] = static_cast<uint8_t>(w1);
                    width[2] = static_cast<uint8_t>(w2);
                }
            }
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
        ++coded; // a prefix on the very last bit would read as the end
    plan.stageSize = vel_format::kRankHeaderFixed + static_cast<size_t>(plan.tableSize) + coded;
    return plan;
}

BytePrices RankPrices(const RankPlan& plan) {
    BytePrices p;
    const int next = std::min(plan.symbols, vel_format::kRankSymbols - 1);
    const uint32_t unseen = static_cast<uint32_t>(CodeBits(plan.width, next)) + 4;
    for (int v = 0; v < 256; ++v)
        p.bits[v] = unseen;
    for (int r = 0; r < plan.symbols; ++r)
        p.bits[plan.byteOfRank[r]] = static_cast<uint32_t>(CodeBits(plan.width, r));
    return p;
}

Bytes RankEncode(const uint8_t* data, size_t size, const RankPlan& plan) {
    Bytes out;
    RankEncode(data, size, plan, &out);
    return out;
}

void RankEncode(const uint8_t* data, size_t size, const RankPlan& plan, Bytes* stage) {
    const size_t start = stage->size();
    // Eight bytes more than planned: the 8-byte stores below may pass the
    // end by up to 7 bytes, which the final resize drops.
    stage->resize(start + plan.stageSize + 8);
    uint8_t* out = stage->data() + start;
    *out++ = static_cast<uint8_t>((plan.width[0] << 4) | plan.width[1]);
    *out++ = plan.width[2];
    *out++ = static_cast<uint8_t>(plan.tableSize == vel_format::kRankSymbols ? 0 : plan.tableSize);
    for (int r = 0; r < plan.tableSize; ++r)
        *out++ = plan.byteOfRank[r];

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

    // Codes gather in the low bits of acc, at most 11 bits each; after every
    // four codes (44 bits and fewer than 8 left over) the whole bytes go out
    // as one 8-byte store.
    uint64_t acc = 0;
    int held = 0;
    auto flush = [&]() {
        if (held == 0)
            return; // only a byte without a code in the plan adds no bits
        const uint64_t word = acc << (64 - held);
        uint8_t bytes[8];
        for (int b = 0; b < 8; ++b)
            bytes[b] = static_cast<uint8_t>(word >> (56 - 8 * b));
        std::memcpy(out, bytes, 8);
        out += held >> 3;
        held &= 7;
    };
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        for (size_t j = i; j < i + 4; ++j) {
            acc = (acc << codeLength[data[j]]) | code[data[j]];
            held += codeLength[data[j]];
        }
        flush();
    }
    for (; i < size; ++i) {
        acc = (acc << codeLength[data[i]]) | code[data[i]];
        held += codeLength[data[i]];
        flush();
    }
    if (held > 0)
        *out++ = static_cast<uint8_t>(acc << (8 - held)); // zero bits end the data
    else if (size > 0) {
        int base = 0;
        const int k = ClassOf(plan.width, plan.rankOfByte[data[size - 1]], &base);
        if (ClassWidth(plan.width, k) == 0)
            *out++ = 0; // four zero bits in the last byte: the end
    }
    stage->resize(static_cast<size_t>(out - stage->data()));
}

} // namespace vel_pack
