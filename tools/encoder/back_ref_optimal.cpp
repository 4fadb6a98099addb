#include "tools/encoder/back_ref_optimal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/format.h"

namespace vel_encode {

namespace {

using vel_format::kBackRefWindow;
using vel_format::kStageMaxCount;

// Distances in the parser's match-length table: slot t < kWindow holds
// distance kWindow - t, so that the slots line up with the window's bytes
// before the current position and the update runs over contiguous memory;
// the last slot holds distance 0 (the zero-filled area behind the output end).
constexpr int kWindow = kBackRefWindow;
constexpr int kSlots = kWindow + 1;
constexpr int kZeroSlot = kWindow;
// The slot loops run over whole vectors, and a match length saturates in a byte.
static_assert(kSlots % 32 == 0 && kStageMaxCount <= UINT8_MAX);
inline int SlotDistance(int t) {
    return t == kZeroSlot ? 0 : kWindow - t;
}
inline int DistanceSlot(int d) {
    return d == 0 ? kZeroSlot : kWindow - d;
}

// Each parse segment is priced in 32-bit sums: at most 2 * 24 bits a byte,
// so every sum stays below 2^31.
constexpr size_t kSegment = size_t(1) << 24;

// The parse keeps the least prices of the kSlots positions behind the current
// one in a window that slides down by this many entries at a time.
constexpr size_t kBestWindow = size_t(1) << 15;

struct DistanceGroup {
    uint32_t price;
    alignas(32) uint8_t mask[kSlots];
};

// The parser's byte-wide loops gain from wider vectors where the build can
// pick them at run time. Not under ThreadSanitizer: the resolver that picks a
// clone runs while the program is being loaded, and its instrumentation
// would call the sanitizer's runtime before that is set up.
#if defined(__SANITIZE_THREAD__)
#define VEL_WIDE_VECTORS
#elif defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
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

// A slot's match length at the byte before the current one, from its length
// here: one longer (at most kStageMaxCount) where the window's byte equals the
// current byte, else none.
__attribute__((always_inline)) inline uint8_t LongerMatch(uint8_t length, uint8_t windowByte, uint8_t cur) {
    const uint8_t same = static_cast<uint8_t>(-(windowByte == cur));
    return static_cast<uint8_t>((std::min<uint8_t>(length, kStageMaxCount - 1) + 1) & same);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the `length` bytes at `pos` repeat those `distance` behind them
// (distance 0: are zero). Eight bytes a compare: the matches checked are long.
bool MatchesAt(const uint8_t* data, size_t pos, int distance, int length) {
    if (distance != 0 && static_cast<size_t>(distance) > pos)
        return false;
    const uint8_t* a = data + pos;
    int j = 0;
    if (distance == 0) {
        for (; j + 8 <= length; j += 8)
            if (Load64(a + j) != 0)
                return false;
        for (; j < length; ++j)
            if (a[j] != 0)
                return false;
        return true;
    }
    const uint8_t* b = a - distance;
    for (; j + 8 <= length; j += 8)
        if (Load64(a + j) != Load64(b + j))
            return false;
    for (; j < length; ++j)
        if (a[j] != b[j])
            return false;
    return true;
}

// The least of value[1..count] and the first length that has it; value
// must be readable up to the next whole vector behind count. Which length
// wins changes from byte to byte, so the choices go without branches. The
// sums of a segment stay below 2^31 (kSegment), so they compare as signed.
constexpr int kLanes = 8; // the lengths 1 to 8 below
struct Least {
    uint32_t value;
    int length;
};
typedef int32_t Lanes __attribute__((vector_size(4 * kLanes)));

// Every lane becomes the least of all lanes.
__attribute__((always_inline)) inline void LanesMin(Lanes& v) {
    const Lanes half = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v < half ? v : half;
    const Lanes quarter = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v = v < quarter ? v : quarter;
    const Lanes eighth = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    v = v < eighth ? v : eighth;
}

__attribute__((always_inline)) inline Least LeastOf(const uint32_t* value, int count) {
    // Per lane the least and its first length; lanes hold lengths k, k + 8, ...
    Lanes least = Lanes{} + INT32_MAX;
    Lanes length = Lanes{};
    Lanes k = {1, 2, 3, 4, 5, 6, 7, 8};
    const Lanes limit = Lanes{} + count;
    for (int from = 1; from <= count; from += kLanes) {
        Lanes v;
        std::memcpy(&v, value + from, sizeof v);
        v = k <= limit ? v : INT32_MAX;
        const Lanes lower = v < least;
        least = lower ? v : least;
        length = lower ? k : length;
        k += kLanes;
    }
    // The least over the lanes, then the first length among the lanes that
    // hold it (a lane without a length keeps INT32_MAX, above every sum).
    Lanes overall = least;
    LanesMin(overall);
    Lanes first = least == overall ? length : INT32_MAX;
    LanesMin(first);
    return Least{static_cast<uint32_t>(overall[0]), first[0]};
}

// The nearest distance 1..kWindow among the slots of `mask` whose match at `at`
// reaches `length` bytes; -1 when there is none.
int Nearest(const uint8_t* data, size_t at, const uint8_t* mask, int length) {
    const uint8_t cur = data[at];
#if defined(__SSE2__)
    if (at >= kWindow) {
        // Candidates whose first and last bytes agree, 16 slots at a time
        // from the nearest distances (the highest slots) on; slot t's byte
        // at offset j of its match is win[t + j].
        const uint8_t* win = data + at - kWindow;
        const uint8_t* winLast = win + (length - 1);
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(cur));
        const __m128i wantedLast = _mm_set1_epi8(static_cast<char>(data[at + static_cast<size_t>(length) - 1]));
        for (int chunk = kSlots - 16; chunk >= 0; chunk -= 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(win + chunk));
            const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(winLast + chunk));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + chunk));
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(w, wanted), _mm_cmpeq_epi8(wl, wantedLast));
            unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(both, m)));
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
    const int farthest = static_cast<int>(std::min<size_t>(kWindow, at));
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
        // Prices take few values: the groups come from the sorted distinct
        // prices, then each distance joins its own.
        uint32_t distinct[kSlots];
        int count = 0;
        for (int d = 0; d < kSlots; ++d) {
            if (d == escape) // E, E is the literal
                continue;
            if (std::find(distinct, distinct + count, prices.bits[d]) == distinct + count)
                distinct[count++] = prices.bits[d];
        }
        std::sort(distinct, distinct + count);
        groups_.resize(static_cast<size_t>(count));
        for (int g = 0; g < count; ++g) {
            groups_[g].price = distinct[g];
            std::memset(groups_[g].mask, 0, kSlots);
        }
        for (int d = 0; d < kSlots; ++d)
            if (d != escape)
                groups_[std::lower_bound(distinct, distinct + count, prices.bits[d]) - distinct].mask[DistanceSlot(d)] =
                    0xFF;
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
            // Keep the kSlots entries above rel, at the top of the window.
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

    // The first kWindow positions look back before the data: their window
    // comes from a copy with room in front, and the slots that reach
    // before the first byte are cleared.
    alignas(32) uint8_t head[2 * kWindow + 1] = {};
    if (begin < kWindow)
        std::memcpy(head + kWindow, data, std::min<size_t>(end, kWindow));

    alignas(32) uint8_t ml[kSlots] = {};
    for (size_t at = end; at-- > begin;) {
        const size_t rel = at - begin;
        const uint8_t cur = data[at];
        uint8_t longest = 0;
        if (at >= kWindow) {
            const uint8_t* win = data + at - kWindow;
            for (int t = 0; t < kSlots; ++t) {
                const uint8_t next = LongerMatch(ml[t], win[t], cur);
                ml[t] = next;
                const uint8_t usable = next & shared[t];
                longest = usable > longest ? usable : longest;
            }
        } else {
            const uint8_t* win = head + at;
            for (int t = 0; t < kSlots; ++t)
                ml[t] = LongerMatch(ml[t], win[t], cur);
            // Distances past the output produced so far are refused.
            std::memset(ml, 0, kWindow - at);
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

void BackRefEncodeSegment(const uint8_t* data, size_t begin, size_t end, const std::vector<BackRefJob>& jobs,
                          std::vector<Bytes>* outs) {
    outs->resize(jobs.size());
    if (end <= begin)
        return;
    std::vector<Parse> parses;
    parses.reserve(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        (*outs)[j].reserve((*outs)[j].size() + (end - begin) + (end - begin) / 16 + 16);
        parses.emplace_back(jobs[j].escape, jobs[j].prices, &(*outs)[j]);
    }
    ParseSegment(data, begin, end, parses);
}

Bytes BackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const BytePrices& prices, size_t segment) {
    return std::move(BackRefEncodeMany(data, size, {BackRefJob{escape, prices}}, segment)[0]);
}

} // namespace vel_encode
