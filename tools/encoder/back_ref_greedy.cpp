#include "tools/encoder/back_ref_greedy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "archive/format.h"

namespace vel_encode {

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

using vel_format::kBackRefWindow;
using vel_format::kStageMaxCount;

// Earlier positions by their next three bytes: the newest in `head`, each
// one's predecessor in a ring over the positions that a distance reaches.
// Positions are 32-bit where they fit: the table then stays in the nearest
// cache.
constexpr size_t kRing = 256;
static_assert(kRing > kBackRefWindow && (kRing & (kRing - 1)) == 0);

template <typename Pos> class MatchChains {
  public:
    MatchChains() : head_(size_t(1) << kHashBits, kNone) {}

    // The longest match at `at` (length, distance) among `probes` candidates;
    // `at` is then remembered as the newest position of its three bytes.
    std::pair<int, int> LongestThenInsert(const uint8_t* data, size_t size, size_t at, uint8_t escape, int probes) {
        if (at + 3 > size)
            return {0, 0};
        Pos& head = head_[Hash3(data + at)];
        const std::pair<int, int> found = Search(data, size, at, head, escape, probes);
        previous_[at & (kRing - 1)] = head;
        head = static_cast<Pos>(at);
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
        Pos& head = head_[Hash3(data + at)];
        previous_[at & (kRing - 1)] = head;
        head = static_cast<Pos>(at);
    }

  private:
    std::pair<int, int> Search(const uint8_t* data, size_t size, size_t at, Pos candidate, uint8_t escape,
                               int probes) const {
        int bestLength = 0;
        int bestDistance = 0;
        const int limit = static_cast<int>(std::min<size_t>(kStageMaxCount, size - at));
        for (int probe = 0; probe < probes; ++probe) {
            const int64_t distance = static_cast<int64_t>(at) - candidate;
            if (distance > kBackRefWindow)
                break;
            const uint8_t* a = data + at;
            const uint8_t* b = a - distance;
            // Only a match longer than the best counts: one that differs at
            // the best's length is not.
            if (distance != escape && a[bestLength] == b[bestLength]) {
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
            candidate = previous_[static_cast<size_t>(candidate) & (kRing - 1)];
        }
        return {bestLength, bestDistance};
    }

    // No position: farther than any distance, so that the one test of the
    // distance ends a chain (a branch that random bytes take nearly always,
    // where two would each be taken at random).
    static constexpr Pos kNone = std::numeric_limits<Pos>::min() / 2;

    std::vector<Pos> head_;
    Pos previous_[kRing] = {};
};

template <typename Pos> Bytes Greedy(const uint8_t* data, size_t size, uint8_t escape, int probes, bool lazy) {
    Bytes out;
    out.reserve(size + size / 16 + 16);
    MatchChains<Pos> chains;
    probes = std::max(probes, 1);
    size_t at = 0;
    // The look ahead's search, kept for the next position when it wins:
    // nothing is remembered in between, so it would find the same.
    std::pair<int, int> ahead{0, 0};
    bool haveAhead = false;
    while (at < size) {
        std::pair<int, int> match;
        if (haveAhead) {
            match = ahead;
            chains.Insert(data, size, at);
            haveAhead = false;
        } else {
            match = chains.LongestThenInsert(data, size, at, escape, probes);
        }
        if (match.first >= kGreedyMinMatch && lazy && at + 1 < size) {
            ahead = chains.Longest(data, size, at + 1, escape, probes);
            if (ahead.first > match.first) {
                match.first = 0; // the next position does better
                haveAhead = true;
            }
        }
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

} // namespace

Bytes BackRefEncodeGreedy(const uint8_t* data, size_t size, uint8_t escape, int probes, bool lazy) {
    if (size <= static_cast<size_t>(INT32_MAX))
        return Greedy<int32_t>(data, size, escape, probes, lazy);
    return Greedy<int64_t>(data, size, escape, probes, lazy);
}

} // namespace vel_encode
