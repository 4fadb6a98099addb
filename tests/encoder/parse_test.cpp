// The back-reference parser against a plain one written apart from it: the
// same output for every escape, price table and segment size.
#include <gtest/gtest.h>

#include <random>

#include "tests/encoder/reference_parse.h"
#include "tests/test_data.h"
#include "tools/encoder/stages.h"

using namespace test_data;

namespace {

// Fills the price table from a generator seeded by seed, so the same input index gives the same
// table on every run; rng() % 11 gives 0 to 10, so each price lies between 2 and 12 inclusive.
vel_encode::BytePrices RandomPrices(uint32_t seed) {
    std::mt19937 rng(seed);
    vel_encode::BytePrices p;
    for (uint32_t& b : p.bits)
        b = 2 + rng() % 11; // the rank code's range: 1 + 1 bits to 4 + 8
    return p;
}

// The sizes 254, 255 and 256 sit at the edge of the 255-byte limits on distance and length that
// the reference parse keeps. All-zero data exercises distance 0.
std::vector<Bytes> Inputs() {
    std::vector<Bytes> inputs = {
        Bytes{0},
        Bytes{7, 7, 7, 7},
        Bytes(300, 0),
        Text(200, 1),
        ExecutableLike(254, 2),
        ExecutableLike(256, 3),
        ExecutableLike(6000, 4),
        Text(5000, 5),
        Random(3000, 6, 5),
        Repeat(Random(255, 7), 3000),
        Repeat(Random(254, 8), 3000),
        AllValues(6),
    };
    // Long runs of every value, the escape's among them.
    Bytes runs;
    // v takes 0, 17, 34 and so on up to 255, which is 16 values. Each run is 20 + v bytes long,
    // from 20 up to 275, so the longer runs need more than one copy of at most 255 bytes. Every
    // escape in the test except 0x61, 0xFE and the rarest byte is a multiple of 17, so runs of
    // those escape bytes are present.
    for (int v = 0; v < 256; v += 17)
        runs.insert(runs.end(), 20 + static_cast<size_t>(v), static_cast<uint8_t>(v));
    inputs.push_back(Repeat(runs, 9000));
    return inputs;
}

// Each input is checked under 7 escapes, 3 price tables and 4 segment sizes, which makes 84
// comparisons. The encoder's output must equal the reference parse byte for byte.
TEST(BackRefParse, MatchesTheFormerParser) {
    const std::vector<Bytes> inputs = Inputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Bytes& data = inputs[i];
        const vel_encode::Histogram h = vel_encode::CountBytes(data.data(), data.size());
        // The rarest byte of this input is tried as an escape as well, beside the fixed values.
        const uint8_t rare = vel_encode::RarestBytes(h, 1)[0];
        // The second table is the rank code's prices, planned from this input's own histogram.
        const vel_encode::BytePrices rank = vel_encode::RankPrices(vel_encode::PlanRank(h, data.back()));
        const vel_encode::BytePrices priceSets[] = {vel_encode::FlatPrices(), rank,
                                                    RandomPrices(static_cast<uint32_t>(i))};
        // The escapes are ints so that the rarest byte can join the list; each is narrowed to a
        // byte below.
        for (int escape : {0, 1, 17, 0x61, 0xFE, 0xFF, static_cast<int>(rare)}) {
            for (size_t p = 0; p < 3; ++p) {
                // A segment of 0 selects the parse's default and largest segment of 16 MiB. A
                // segment of 1 puts every byte in its own segment.
                for (size_t segment : {0u, 1u, 7u, 300u}) {
                    SCOPED_TRACE(testing::Message()
                                 << "input " << i << " escape " << escape << " prices " << p << " segment " << segment);
                    const uint8_t e = static_cast<uint8_t>(escape);
                    // ASSERT_EQ stops at the first mismatch, and the trace above names the
                    // combination. The reference takes the raw bits array, not the BytePrices
                    // type.
                    ASSERT_EQ(vel_encode::BackRefEncode(data.data(), data.size(), e, priceSets[p], segment),
                              reference_parse::ReferenceBackRefEncode(data.data(), data.size(), e, priceSets[p].bits,
                                                                      segment));
                }
            }
        }
    }
}

// Parses run together share the match search; each must come out as if alone,
// also when one parse's escape is a distance the other may use.
TEST(BackRefParse, ManyAtOnceEqualEachAlone) {
    const std::vector<Bytes> inputs = Inputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Bytes& data = inputs[i];
        const std::vector<vel_encode::BackRefJob> jobs = {
            {0xFE, vel_encode::FlatPrices()},
            {0x00, RandomPrices(static_cast<uint32_t>(i + 100))},
            {0xFD, RandomPrices(static_cast<uint32_t>(i + 200))},
            {0xFE, RandomPrices(static_cast<uint32_t>(i + 300))},
        };
        for (size_t segment : {0u, 500u}) {
            SCOPED_TRACE(testing::Message() << "input " << i << " segment " << segment);
            const std::vector<Bytes> together = vel_encode::BackRefEncodeMany(data.data(), data.size(), jobs, segment);
            ASSERT_EQ(together.size(), jobs.size());
            for (size_t j = 0; j < jobs.size(); ++j)
                EXPECT_EQ(together[j],
                          vel_encode::BackRefEncode(data.data(), data.size(), jobs[j].escape, jobs[j].prices, segment))
                    << "job " << j;
        }
    }
}

} // namespace
