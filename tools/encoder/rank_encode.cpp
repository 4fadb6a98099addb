#include "tools/encoder/rank_encode.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"

namespace vel_encode {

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

// The longest code, in bits (class 3: four prefix bits and eight value bits),
// and the room an 8-byte store may take past the last whole byte.
constexpr size_t kRankLongestCode = 4 + vel_format::kRankClass3Width;
constexpr size_t kPutSlack = 16;
// Symbols coded at a time: the room asked for ahead stays small.
constexpr size_t kPutChunk = size_t(1) << 16;
constexpr size_t ChunkRoom(size_t symbols) {
    return (symbols * kRankLongestCode + 7) / 8 + kPutSlack;
}

// The byte values in use by falling count, equal counts by rising value
// with zero last: the order of the keys (~count << 9 | value, zero as 256)
// sorted as plain integers, which are all distinct. A few byte-wide passes
// of a radix sort over the counts' bits that differ take the place of a
// comparison sort, whose mispredicted branches cost most of a plan for a
// small buffer. Returns how many values are in use.
int RankOrder(const Histogram& histogram, int order[256]) {
    // Starting from the values in the order of their tie, each stable pass
    // sorts by one more byte of the count, the least significant first.
    int from[256];
    int n = 0;
    uint64_t any = 0;
    uint64_t all = ~uint64_t(0);
    for (int v = 1; v <= 256; ++v) {
        const int value = v & 0xFF;
        if (histogram.count[value] != 0) {
            from[n++] = value;
            any |= histogram.count[value];
            all &= histogram.count[value];
        }
    }
    // Bits that are the same in every count order nothing.
    const uint64_t differ = any & ~all;
    int* src = from;
    int* dst = order;
    for (int shift = 0; shift < 64 && (differ >> shift) != 0; shift += 8) {
        if (((differ >> shift) & 0xFF) == 0)
            continue;
        int start[257] = {};
        for (int i = 0; i < n; ++i)
            ++start[0xFF - ((histogram.count[src[i]] >> shift) & 0xFF) + 1];
        for (int d = 0; d < 256; ++d)
            start[d + 1] += start[d];
        for (int i = 0; i < n; ++i)
            dst[start[0xFF - ((histogram.count[src[i]] >> shift) & 0xFF)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != order)
        std::copy(src, src + n, order);
    return n;
}

// The widths w0, w1, w2 with the fewest coded bits for n ranks whose counts
// sum to sum[r] over the first r, the first in the order (w0, w1, w2) among
// equals; returns the bits. Class k's bits depend only on where it starts
// and its own width, so the best rest from each start is found once, and a
// class that takes every rank left ends the widths worth trying: a wider
// one costs a bit more per rank (386 sums for 256 ranks, fewer for fewer,
// instead of 729).
uint64_t BestWidths(const uint64_t* sum, int n, uint8_t width[3]) {
    constexpr int kMax = vel_format::kRankMaxWidth;
    constexpr int kLast = vel_format::kRankClass3Width;
    // Bits of class k (prefix k + 1) over the ranks from lo, 1 << w of them.
    auto classBits = [&](int lo, int w, int k) -> uint64_t {
        return (sum[std::min(n, lo + (1 << w))] - sum[lo]) * static_cast<uint64_t>(k + 1 + w);
    };
    // The least bits of classes 2 and 3 from each start below n, and w2.
    uint64_t rest2[256];
    uint8_t width2[256];
    bool known2[256] = {};
    auto best2 = [&](int lo, uint8_t* w2) -> uint64_t {
        if (lo >= n) {
            *w2 = 0;
            return 0;
        }
        if (!known2[lo]) {
            uint64_t best = UINT64_MAX;
            for (int w = 0; w <= kMax; ++w) {
                const int next = lo + (1 << w);
                const uint64_t bits = classBits(lo, w, 2) + (next < n ? classBits(next, kLast, 3) : 0);
                if (bits < best) {
                    best = bits;
                    width2[lo] = static_cast<uint8_t>(w);
                }
                if (next >= n)
                    break;
            }
            rest2[lo] = best;
            known2[lo] = true;
        }
        *w2 = width2[lo];
        return rest2[lo];
    };
    uint64_t bestBits = UINT64_MAX;
    for (int w0 = 0; w0 <= kMax; ++w0) {
        const int lo1 = 1 << w0;
        const uint64_t b0 = classBits(0, w0, 0);
        if (lo1 >= n) {
            if (b0 < bestBits) {
                bestBits = b0;
                width[0] = static_cast<uint8_t>(w0);
                width[1] = 0;
                width[2] = 0;
            }
            break;
        }
        for (int w1 = 0; w1 <= kMax; ++w1) {
            const int lo2 = lo1 + (1 << w1);
            uint8_t w2 = 0;
            const uint64_t bits = b0 + classBits(lo1, w1, 1) + best2(lo2, &w2);
            if (bits < bestBits) {
                bestBits = bits;
                width[0] = static_cast<uint8_t>(w0);
                width[1] = static_cast<uint8_t>(w1);
                width[2] = w2;
            }
            if (lo2 >= n)
                break;
        }
    }
    return bestBits;
}

} // namespace

RankPlan PlanRank(const Histogram& histogram, uint8_t lastByte) {
    RankPlan plan;
    // Ranks by falling count, zero last among equals (a table may leave out a
    // final zero entry).
    int order[256];
    const int n = RankOrder(histogram, order);
    if (n == 0)
        return plan;
    uint64_t sum[257];
    sum[0] = 0;
    for (int r = 0; r < n; ++r)
        sum[r + 1] = sum[r] + histogram.count[order[r]];
    uint8_t width[3];
    const uint64_t bestBits = BestWidths(sum, n, width);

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
    // The whole stage and the room its last chunk asks for beyond it.
    stage->reserve(stage->size() + plan.stageSize + ChunkRoom(std::min(size, kPutChunk)));
    RankStream coder(plan);
    coder.Start(stage);
    coder.Put(data, size, stage);
    coder.End(stage);
}

RankStream::RankStream(const RankPlan& plan) : plan_(plan) {
    for (int r = 0; r < plan.symbols; ++r) {
        int base = 0;
        const int k = ClassOf(plan.width, r, &base);
        const int w = ClassWidth(plan.width, k);
        code_[plan.byteOfRank[r]] = static_cast<uint16_t>((1u << w) | static_cast<unsigned>(r - base));
        codeLength_[plan.byteOfRank[r]] = static_cast<uint8_t>(k + 1 + w);
    }
}

void RankStream::Start(Bytes* stage) const {
    stage->push_back(static_cast<uint8_t>((plan_.width[0] << 4) | plan_.width[1]));
    stage->push_back(plan_.width[2]);
    stage->push_back(static_cast<uint8_t>(plan_.tableSize == vel_format::kRankSymbols ? 0 : plan_.tableSize));
    stage->insert(stage->end(), plan_.byteOfRank, plan_.byteOfRank + plan_.tableSize);
}

void RankStream::Put(const uint8_t* data, size_t size, Bytes* stage) {
    if (size == 0)
        return;
    any_ = true;
    last_ = data[size - 1];
    for (size_t at = 0; at < size; at += kPutChunk)
        PutChunk(data + at, std::min(kPutChunk, size - at), stage);
}

void RankStream::PutChunk(const uint8_t* data, size_t size, Bytes* stage) {
    const size_t start = stage->size();
    // Room for the longest codes and for the 8-byte stores below, which may
    // pass the end by up to 7 bytes; the final resize drops what is unused.
    stage->resize(start + ChunkRoom(size));
    uint8_t* out = stage->data() + start;
    const uint16_t* code = code_;
    const uint8_t* codeLength = codeLength_;
    // Codes gather in the low bits of acc; after every four codes (48 bits
    // and fewer than 8 left over) the whole bytes go out as one 8-byte store.
    uint64_t acc = acc_;
    int held = held_;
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
    acc_ = acc;
    held_ = held;
    stage->resize(static_cast<size_t>(out - stage->data()));
}

void RankStream::End(Bytes* stage) {
    if (held_ > 0) {
        stage->push_back(static_cast<uint8_t>(acc_ << (8 - held_))); // zero bits end the data
    } else if (any_) {
        int base = 0;
        const int k = ClassOf(plan_.width, plan_.rankOfByte[last_], &base);
        if (ClassWidth(plan_.width, k) == 0)
            stage->push_back(0); // four zero bits in the last byte: the end
    }
    held_ = 0;
    acc_ = 0;
}

} // namespace vel_encode
