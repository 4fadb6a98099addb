#include "tools/encoder/stages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/format.h"

namespace vel_pack {

Histogram CountBytes(const uint8_t* data, size_t size) {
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

std::vector<uint8_t> RarestBytes(const Histogram& histogram, int want) {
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

Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun) {
    Bytes out;
    out.reserve(size + size / 32 + 16);
    auto literal = [&](uint8_t b) {
        out.push_back(b);
        if (b == escape)
            out.push_back(escape); // R, R is one literal R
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
                    --count; // a count equal to R would read as a literal R
                if (count == 0) {
                    literal(last); // R = 1 and one byte left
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

BytePrices FlatPrices() {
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
constexpr int kZeroSlot = 255;
inline int SlotDistance(int t) {
    return t == kZeroSlot ? 0 : 255 - t;
}
inline int DistanceSlot(int d) {
    return d == 0 ? kZeroSlot : 255 - d;
}

// Each parse segment is priced in 32-bit sums: at most 2 * 24 bits a byte.
constexpr size_t kSegment = size_t(1) << 24;

// The parse keeps the least prices of the 255 positions behind the current
// one in a window that slides down by this many entries at a time.
constexpr size_t kBestWindow = size_t(1) << 15;

struct DistanceGroup {
    uint32_t price;
    alignas(32) uint8_t mask[kSlots];
};

// The parser's byte-wide loops gain from wider vectors where the build can
// pick them at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VEL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VEL_WIDE_VECTORS
#endif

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

// The least of value[1..count] and the first length that has it; value
// must be readable up to the next whole vector behind count.
constexpr int kLanes = 8;
struct Least {
    uint32_t value;
    int length;
};
typedef uint32_t Lanes __attribute__((vector_size(4 * kLanes)));

__attribute__((always_inline)) inline Least LeastOf(const uint32_t* value, int count) {
    if (count <= kLanes) {
        Least out{value[1], 1};
        for (int k = 2; k <= count; ++k) {
            if (value[k] < out.value) {
                out.value = value[k];
                out.length = k;
            }
        }
        return out;
    }
    // Per lane the least and its first length; lanes hold lengths k, k + 8, ...
    Lanes least;
    Lanes length;
    Lanes k;
    for (int i = 0; i < kLanes; ++i) {
        least[i] = UINT32_MAX;
        length[i] = 0;
        k[i] = static_cast<uint32_t>(1 + i);
    }
    Lanes limit;
    for (int i = 0; i < kLanes; ++i)
        limit[i] = static_cast<uint32_t>(count);
    for (int from = 1; from <= count; from += kLanes) {
        Lanes v;
        std::memcpy(&v, value + from, sizeof v);
        const Lanes lower = (v < least) & (k <= limit);
        least = lower ? v : least;
        length = lower ? k : length;
        k += kLanes;
    }
    Least out{UINT32_MAX, 0};
    for (int i = 0; i < kLanes; ++i) {
        if (least[i] < out.value || (least[i] == out.value && static_cast<int>(length[i]) < out.length)) {
            out.value = least[i];
            out.length = static_cast<int>(length[i]);
        }
    }
    return out;
}

// The nearest distance 1..255 among the slots of `mask` whose match at `at`
// reaches `length` bytes; -1 when there is none.
int Nearest(const uint8_t* data, size_t at, const uint8_t* mask, int length) {
    const uint8_t cur = data[at];
#if defined(__SSE2__)
    if (at >= 255) {
        // Candidates whose first byte agrees, 16 slots at a time from the
        // nearest distances (the highest slots) on.
        const uint8_t* win = data + at - 255;
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(cur));
        for (int chunk = kSlots - 16; chunk >= 0; chunk -= 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(win + chunk));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + chunk));
            unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(w, wanted), m)));
            if (chunk == kSlots - 16)
                bits &= 0x7FFFu; // the zero slot is not a distance of the window
            while (bits != 0) {
                const int i = 31 - __builtin_clz(bits);
                const int d = SlotDistance(chunk + i);
                if (MatchesAt(data, at, d, length))
                    return d;
                bits &= ~(1u << i);
            }
        }
        return -1;
    }
#endif
    const int farthest = static_cast<int>(std::min<size_t>(255, at));
    for (int d = 1; d <= farthest; ++d)
        if (mask[DistanceSlot(d)] && data[at - d] == cur && MatchesAt(data, at, d, length))
            return d;
    return -1;
}

// One parse: an escape and the prices it minimises. Going backwards, each
// position gets the least price of the rest of the segment, and the match
// (length and distance group) that reaches it, or none for a literal.
class Parse {
  public:
    Parse(uint8_t escape, const BytePrices& prices, Bytes* out) : escape_(escape), out_(out) {
        // Distances of one price form a group; only the longest match of a
        // group matters, as longer matches never price above shorter ones of
        // the same group (the remaining length is free to be cut).
        std::vector<int> byPrice;
        for (int d = 0; d < kSlots; ++d)
            if (d != escape) // E, E is the literal
                byPrice.push_back(d);
        std::stable_sort(byPrice.begin(), byPrice.end(), [&](int a, int b) {
            if (prices.bits[a] != prices.bits[b])
                return prices.bits[a] < prices.bits[b];
            return a < b;
        });
        for (int d : byPrice) {
            if (groups_.empty() || groups_.back().price != prices.bits[d]) {
                groups_.emplace_back();
                groups_.back().price = prices.bits[d];
                std::memset(groups_.back().mask, 0, kSlots);
            }
            groups_.back().mask[DistanceSlot(d)] = 0xFF;
        }
        priceE_ = prices.bits[escape];
        firstGroupPrice_ = groups_.empty() ? 0 : groups_[0].price;
        std::memcpy(price_, prices.bits, sizeof prices.bits);
        std::fill(price_ + kSlots, price_ + kSlots + kLanes, 0);
    }

    uint8_t escape() const { return escape_; }

    void StartSegment(size_t n) {
        n_ = n;
        // Every entry is written before it is read: no zero-filling.
        length_.reset(new uint8_t[n]);
        group_.reset(new uint8_t[n]);
        const size_t window = std::min(n + 1, kBestWindow + kSlots);
        // Room behind the window for the lengths past the longest that
        // whole vectors read (and never choose).
        best_.reset(new uint32_t[window + kSlots + kLanes]());
        offset_ = static_cast<int64_t>(n + 1) - static_cast<int64_t>(window);
        best_[n - static_cast<size_t>(offset_)] = 0;
    }

    // The choice at `rel` (the segment's position of byte `cur`), given the
    // match lengths of every slot and the longest one that this parse may use.
    __attribute__((always_inline)) inline void Step(size_t rel, uint8_t cur, const uint8_t* lengths, uint8_t longest) {
        if (static_cast<int64_t>(rel) < offset_) {
            // Keep the 256 entries above rel, at the top of the window.
            std::memmove(best_.get() + kBestWindow, best_.get(), kSlots * sizeof(uint32_t));
            offset_ -= static_cast<int64_t>(kBestWindow);
        }
        uint32_t* const at = best_.get() + (static_cast<int64_t>(rel) - offset_); // at[k] = best[rel + k]
        const uint32_t* const price = price_;
        uint32_t bestPrice = (cur == escape_ ? 2 * priceE_ : price[cur]) + at[1];
        uint8_t bestLength = 0;
        uint8_t bestGroup = 0;
        if (longest != 0 && priceE_ + firstGroupPrice_ < bestPrice) {
            // value[k]: a match of length k, then the best of the rest.
            alignas(32) uint32_t value[kSlots + kLanes];
            for (int k = 1; k <= longest; k += kLanes)
                for (int i = 0; i < kLanes; ++i)
                    value[k + i] = price[k + i] + at[k + i];
            const Least overall = LeastOf(value, longest);
            Least chosen{0, 0};
            // Groups by rising price: a group's best is at least its price
            // plus the best over every length, which bounds the search.
            for (size_t g = 0; g < groups_.size(); ++g) {
                const uint32_t base = priceE_ + groups_[g].price;
                if (base + overall.value >= bestPrice)
                    break;
                // One group holds every distance this parse may use.
                const uint8_t reach = groups_.size() == 1 ? longest : MaskedMax(lengths, groups_[g].mask);
                if (reach == 0)
                    continue;
                const Least least = reach == longest ? overall : LeastOf(value, reach);
                if (base + least.value < bestPrice) {
                    bestPrice = base + least.value;
                    chosen = least;
                    bestGroup = static_cast<uint8_t>(g);
                }
                if (reach == longest)
                    break;
            }
            bestLength = static_cast<uint8_t>(chosen.length);
        }
        at[0] = bestPrice;
        length_[rel] = bestLength;
        group_[rel] = bestGroup;
    }

    // The segment's output, front to back along the chosen matches.
    void Emit(const uint8_t* data, size_t begin) {
        Bytes& out = *out_;
        for (size_t rel = 0; rel < n_;) {
            const size_t at = begin + rel;
            const int k = length_[rel];
            const uint8_t cur = data[at];
            int distance = -1;
            if (k != 0) {
                // The nearest distance of the chosen group whose match
                // reaches k bytes; the parse made sure one does.
                const DistanceGroup& chosen = groups_[group_[rel]];
                if (chosen.mask[kZeroSlot] && cur == 0 && MatchesAt(data, at, 0, k))
                    distance = 0;
                if (distance < 0)
                    distance = Nearest(data, at, chosen.mask, k);
            }
            if (distance < 0) {
                out.push_back(cur);
                if (cur == escape_)
                    out.push_back(escape_); // E, E is one literal E
                ++rel;
                continue;
            }
            out.push_back(escape_);
            out.push_back(static_cast<uint8_t>(distance));
            out.push_back(static_cast<uint8_t>(k));
            rel += static_cast<size_t>(k);
        }
        length_.reset();
        group_.reset();
        best_.reset();
    }

  private:
    uint8_t escape_;
    uint32_t price_[kSlots + kLanes]; // padded for whole vectors
    Bytes* out_;
    std::vector<DistanceGroup> groups_;
    uint32_t priceE_ = 0;
    uint32_t firstGroupPrice_ = 0;
    size_t n_ = 0;
    std::unique_ptr<uint8_t[]> length_;
    std::unique_ptr<uint8_t[]> group_;
    std::unique_ptr<uint32_t[]> best_;
    int64_t offset_ = 0; // best[r] is best_[r - offset_]
};

// One segment for every parse at once: the match lengths of each distance
// depend on the data alone, so they are found once for all of them.
VEL_WIDE_VECTORS
void ParseSegment(const uint8_t* data, size_t begin, size_t end, std::vector<Parse>& parses) {
    const size_t n = end - begin;
    for (Parse& p : parses)
        p.StartSegment(n);
    // Slots that some parse may not use (its escape as a distance) and the
    // zero slot are left out of the shared maximum and added per parse.
    alignas(32) uint8_t shared[kSlots];
    std::memset(shared, 0xFF, kSlots);
    shared[kZeroSlot] = 0;
    for (const Parse& p : parses)
        shared[DistanceSlot(p.escape())] = 0;
    std::vector<std::vector<int>> extraSlots(parses.size());
    std::vector<const int*> extra(parses.size());
    std::vector<int> extras(parses.size());
    for (size_t j = 0; j < parses.size(); ++j) {
        for (int t = 0; t < kSlots; ++t)
            if (!shared[t] && SlotDistance(t) != parses[j].escape())
                extraSlots[j].push_back(t);
        extra[j] = extraSlots[j].data();
        extras[j] = static_cast<int>(extraSlots[j].size());
    }

    // The first 255 positions look back before the data: their window
    // comes from a copy with room in front, and the slots that reach
    // before the first byte are cleared.
    alignas(32) uint8_t head[2 * 255 + 1] = {};
    if (begin < 255)
        std::memcpy(head + 255, data, std::min<size_t>(end, 255));

    alignas(32) uint8_t ml[kSlots] = {};
    for (size_t at = end; at-- > begin;) {
        const size_t rel = at - begin;
        const uint8_t cur = data[at];
        uint8_t longest = 0;
        if (at >= 255) {
            const uint8_t* win = data + at - 255;
            for (int t = 0; t < kSlots; ++t) {
                const uint8_t v = ml[t];
                const uint8_t eq = static_cast<uint8_t>(-(win[t] == cur));
                const uint8_t next = static_cast<uint8_t>((v + (v != 255)) & eq);
                ml[t] = next;
                const uint8_t usable = next & shared[t];
                longest = usable > longest ? usable : longest;
            }
        } else {
            const uint8_t* win = head + at;
            for (int t = 0; t < kSlots; ++t) {
                const uint8_t v = ml[t];
                const uint8_t eq = static_cast<uint8_t>(-(win[t] == cur));
                ml[t] = static_cast<uint8_t>((v + (v != 255)) & eq);
            }
            // Distances past the output produced so far are refused.
            std::memset(ml, 0, 255 - at);
            longest = MaskedMax(ml, shared);
        }
        // The window's last byte is the current one: the zero slot counts
        // zeros instead.
        if (cur != 0)
            ml[kZeroSlot] = 0;
        for (size_t j = 0; j < parses.size(); ++j) {
            uint8_t own = longest;
            for (int i = 0; i < extras[j]; ++i)
                own = std::max(own, ml[extra[j][i]]);
            parses[j].Step(rel, cur, ml, own);
        }
    }
    for (Parse& p : parses)
        p.Emit(data, begin);
}

} // namespace

std::vector<Bytes> BackRefEncodeMany(const uint8_t* data, size_t size, const std::vector<BackRefJob>& jobs,
                                     size_t segment) {
    if (segment == 0 || segment > kSegment)
        segment = kSegment;
    std::vector<Bytes> outs(jobs.size());
    if (size == 0)
        return outs;
    std::vector<Parse> parses;
    parses.reserve(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        outs[j].reserve(size + size / 16 + 16);
        parses.emplace_back(jobs[j].escape, jobs[j].prices, &outs[j]);
    }
    for (size_t begin = 0; begin < size; begin += segment)
        ParseSegment(data, begin, std::min(size, begin + segment), parses);
    return outs;
}

Bytes BackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const BytePrices& prices, size_t segment) {
    return std::move(BackRefEncodeMany(data, size, {BackRefJob{escape, prices}}, segment)[0]);
}

namespace {

// Matches shorter than this cost more as a reference (three bytes) than as
// literals.
constexpr int kGreedyMinMatch = 4;
constexpr int kHashBits = 13;

inline uint32_t Hash3(const uint8_t* p) {
    const uint32_t v =
        static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Earlier positions by their next three bytes: the newest in `head`, each
// one's predecessor in a ring over the 256 positions that a distance reaches.
class MatchChains {
  public:
    MatchChains() : head_(size_t(1) << kHashBits, -1) {}

    // The longest match at `at` (length, distance) among `probes` candidates;
    // `at` is then remembered as the newest position of its three bytes.
    std::pair<int, int> LongestThenInsert(const uint8_t* data, size_t size, size_t at, uint8_t escape, int probes) {
        if (at + 3 > size)
            return {0, 0};
        int64_t& head = head_[Hash3(data + at)];
        const std::pair<int, int> found = Search(data, size, at, head, escape, probes);
        previous_[at & 255] = head;
        head = static_cast<int64_t>(at);
        return found;
    }

    // The longest match at `at` without remembering it.
    std::pair<int, int> Longest(const uint8_t* data, size_t size, size_t at, uint8_t escape, int probes) const {
        if (at + 3 > size)
            return {0, 0};
        return Search(data, size, at, head_[Hash3(data + at)], escape, probes);
    }

    void Insert(const uint8_t* data, size_t size, size_t at) {
        if (at + 3 > size)
            return;
        int64_t& head = head_[Hash3(data + at)];
        previous_[at & 255] = head;
        head = static_cast<int64_t>(at);
    }

  private:
    std::pair<int, int> Search(const uint8_t* data, size_t size, size_t at, int64_t candidate, uint8_t escape,
                               int probes) const {
        int bestLength = 0;
        int bestDistance = 0;
        const int limit = static_cast<int>(std::min<size_t>(255, size - at));
        for (int probe = 0; probe < probes && candidate >= 0; ++probe) {
            const int64_t distance = static_cast<int64_t>(at) - candidate;
            if (distance > 255)
                break;
            if (distance != escape) {
                const uint8_t* a = data + at;
                const uint8_t* b = a - distance;
                int k = 0;
                // Eight bytes at a time while they all agree.
                while (k + 8 <= limit) {
                    uint64_t x;
                    uint64_t y;
                    std::memcpy(&x, a + k, 8);
                    std::memcpy(&y, b + k, 8);
                    if (x != y)
                        break;
                    k += 8;
                }
                while (k < limit && a[k] == b[k])
                    ++k;
                if (k > bestLength) {
                    bestLength = k;
                    bestDistance = static_cast<int>(distance);
                    if (k == limit)
                        break;
                }
            }
            candidate = previous_[static_cast<size_t>(candidate) & 255];
        }
        return {bestLength, bestDistance};
    }

    std::vector<int64_t> head_;
    int64_t previous_[256] = {};
};

} // namespace

Bytes BackRefEncodeGreedy(const uint8_t* data, size_t size, uint8_t escape, int probes, bool lazy) {
    Bytes out;
    out.reserve(size + size / 16 + 16);
    MatchChains chains;
    probes = std::max(probes, 1);
    size_t at = 0;
    while (at < size) {
        std::pair<int, int> match = chains.LongestThenInsert(data, size, at, escape, probes);
        if (match.first >= kGreedyMinMatch && lazy && at + 1 < size &&
            chains.Longest(data, size, at + 1, escape, probes).first > match.first)
            match.first = 0; // the next position does better
        if (match.first < kGreedyMinMatch) {
            out.push_back(data[at]);
            if (data[at] == escape)
                out.push_back(escape); // E, E is one literal E
            ++at;
            continue;
        }
        out.push_back(escape);
        out.push_back(static_cast<uint8_t>(match.second));
        out.push_back(static_cast<uint8_t>(match.first));
        // With one candidate, only the match's last positions are worth
        // remembering; more candidates see every position.
        const size_t from = probes == 1 ? at + static_cast<size_t>(std::max(1, match.first - 2)) : at + 1;
        for (size_t i = from; i < at + static_cast<size_t>(match.first); ++i)
            chains.Insert(data, size, i);
        at += static_cast<size_t>(match.first);
    }
    return out;
}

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
                const uint8_t w[3] = {static_cast<uint8_t>(w0), static_cast<uint8_t>(w1), static_cast<uint8_t>(w2)};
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
        ++coded; // a prefix on the very last bit would read as the end
    plan.stageSize = vel_format::kRankHeaderFixed + static_cast<size_t>(plan.tableSize) + coded;
    return plan;
}

BytePrices RankPrices(const RankPlan& plan) {
    BytePrices p;
    const int next = std::min(plan.symbols, 255);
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
    *out++ = static_cast<uint8_t>(plan.tableSize == 256 ? 0 : plan.tableSize);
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

Bytes StreamHeader(uint8_t flags, uint8_t run, uint8_t escape) {
    Bytes header{flags};
    if (flags & vel_format::kFlagRunLength)
        header.push_back(run);
    if (flags & vel_format::kFlagBackRef)
        header.push_back(escape);
    return header;
}

} // namespace vel_pack
