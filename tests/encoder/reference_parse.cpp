// The back-reference stage as its decoder reads it: a byte other than E is
// itself; E, E is one literal E; E, d, k copies k bytes (0 to 255) from d
// bytes behind the end of the output, one at a time, so that k may exceed d;
// d is never E (that pair is the literal), and d = 0 copies the zero bytes
// behind the output's end, giving k zero bytes. A reference may not reach
// before the first byte (d at most the bytes produced so far).
//
// The parse minimises the summed price of its output. Going backwards over a
// segment, least[i] is the least price of the output for bytes i.. of the
// segment; at each byte it weighs a literal against every usable distance
// with every length up to that distance's match (the least of those lengths
// is kept as it grows, so that a distance costs one look). Among choices of one price
// it takes, in this order: the literal; the distance of the lower price; the
// shorter length; distance 0; the nearer distance.
#include "tests/encoder/reference_parse.h"

#include <algorithm>
#include <array>

namespace reference_parse {

namespace {

constexpr int kLongest = 255;                       // a length is one byte
constexpr int kFarthest = 255;                      // and so is a distance
constexpr size_t kLargestSegment = size_t(1) << 24; // the parse's own limit

struct Choice {
    int length = 0; // 0: the byte is a literal
    int distance = 0;
};

void ParseSegment(const uint8_t* data, size_t begin, size_t end, uint8_t escape, const uint32_t* price,
                  std::vector<uint8_t>& out) {
    const size_t n = end - begin;
    std::vector<uint64_t> least(n + 1, 0);
    std::vector<Choice> choice(n);
    // match[d]: how many bytes from the current one on equal the bytes d
    // behind them (for d = 0: are zero), up to the segment's end, at most
    // kLongest.
    std::array<int, kFarthest + 1> match{};
    for (size_t i = n; i-- > 0;) {
        const size_t at = begin + i;
        const uint8_t cur = data[at];
        for (int d = 0; d <= kFarthest; ++d) {
            const bool same = d == 0 ? cur == 0 : static_cast<size_t>(d) <= at && data[at - d] == cur;
            match[d] = same ? std::min(match[d] + 1, kLongest) : 0;
        }

        // rest[k]: a copy of k bytes and the least price behind it, the
        // shortest such length for the least value up to k.
        std::array<uint64_t, kLongest + 1> rest{};
        std::array<int, kLongest + 1> restLength{};
        const int reach = static_cast<int>(std::min<size_t>(kLongest, n - i));
        for (int k = 1; k <= reach; ++k) {
            const uint64_t value = price[k] + least[i + k];
            const bool lower = k == 1 || value < rest[k - 1];
            rest[k] = lower ? value : rest[k - 1];
            restLength[k] = lower ? k : restLength[k - 1];
        }

        uint64_t best = (cur == escape ? 2 * uint64_t(price[escape]) : price[cur]) + least[i + 1];
        Choice chosen; // the literal
        for (int d = 0; d <= kFarthest; ++d) {
            if (d == escape || match[d] == 0)
                continue;
            const uint64_t total = price[escape] + uint64_t(price[d]) + rest[match[d]];
            const int k = restLength[match[d]];
            bool better = total < best;
            if (chosen.length != 0 && total == best) {
                // Distances run from 0 upwards: a later one of the same
                // price and length is farther.
                if (price[d] != price[chosen.distance])
                    better = price[d] < price[chosen.distance];
                else
                    better = k < chosen.length;
            }
            if (better) {
                best = total;
                chosen = {k, d};
            }
        }
        least[i] = best;
        choice[i] = chosen;
    }

    for (size_t i = 0; i < n;) {
        const uint8_t cur = data[begin + i];
        const Choice& c = choice[i];
        if (c.length == 0) {
            out.push_back(cur);
            if (cur == escape)
                out.push_back(escape);
            ++i;
            continue;
        }
        out.push_back(escape);
        out.push_back(static_cast<uint8_t>(c.distance));
        out.push_back(static_cast<uint8_t>(c.length));
        i += static_cast<size_t>(c.length);
    }
}

} // namespace

std::vector<uint8_t> ReferenceBackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const uint32_t* priceBits,
                                            size_t segment) {
    if (segment == 0 || segment > kLargestSegment)
        segment = kLargestSegment;
    std::vector<uint8_t> out;
    for (size_t begin = 0; begin < size; begin += segment)
        ParseSegment(data, begin, std::min(size, begin + segment), escape, priceBits, out);
    return out;
}

} // namespace reference_parse
