// The default level's streams, fingerprinted: any change of the default
// output shows here, so that it is only ever made on purpose.
#include <gtest/gtest.h>

#include <cinttypes>
#include <functional>

#include "tests/test_data.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"

using namespace test_data;

namespace {

struct Golden {
    const char* name;
    std::function<Bytes()> make;
    uint64_t fingerprint;
    size_t size;
};

// Sizes cover each path of the default level: below 256 KiB one input (with
// or without runs) priced first by a greedy parse, guessed first prices from
// 256 KiB, runs, texts and long repeats.
const Golden kGolden[] = {
    {"executable-like 300000", [] { return ExecutableLike(300000, 1); }, 0x49e001305db2d494ull, 126235},
    {"executable-like 100000", [] { return ExecutableLike(100000, 2); }, 0x0a7a7d149c9c4dcdull, 47124},
    {"executable-like 9000", [] { return ExecutableLike(9000, 3); }, 0xf42e72fdaab7490aull, 3830},
    {"text 30000", [] { return Text(30000, 4); }, 0x0f2cc4ae75167e5eull, 12063},
    {"text 700", [] { return Text(700, 5); }, 0x33248b89a09d2ec0ull, 355},
    {"random 16 symbols 5000", [] { return Random(5000, 6, 16); }, 0x9b6705666e56a8aaull, 2666},
    {"0xFF run 70000", [] { return Bytes(70000, 0xFF); }, 0xb56fa24b918cf671ull, 15},
    {"zeros then text",
     [] {
         Bytes b(3000, 0);
         const Bytes t = Text(4000, 7);
         b.insert(b.end(), t.begin(), t.end());
         return b;
     },
     0x44f8e144853051ddull, 1789},
    {"every value common, repeated at 200", [] { return Repeat(Random(200, 8), 10000); }, 0x6d8967f0f8da3746ull, 319},
    {"period 255", [] { return Repeat(Random(255, 9), 5000); }, 0x8b242497ec400f4dull, 314},
};

TEST(DefaultLevel, StreamsAreUnchanged) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        const Bytes data = g.make();
        const Bytes stream = vel_encode::EncodeStream(data.data(), data.size());
        EXPECT_EQ(stream.size(), g.size);
        EXPECT_EQ(Fingerprint(stream), g.fingerprint)
            << "0x" << std::hex << Fingerprint(stream) << std::dec << ", " << stream.size();
    }
}

// The parse alone, in small segments and with the prices of a rank code.
TEST(DefaultLevel, SegmentedParseIsUnchanged) {
    const Bytes data = ExecutableLike(20000, 10);
    const vel_encode::BytePrices prices =
        vel_encode::RankPrices(vel_encode::PlanRank(vel_encode::CountBytes(data.data(), data.size()), 0));
    const Bytes refs = vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, prices, 3000);
    EXPECT_EQ(refs.size(), 9641u);
    EXPECT_EQ(Fingerprint(refs), 0x4d8644679b7a4a74ull)
        << "0x" << std::hex << Fingerprint(refs) << std::dec << ", " << refs.size();
}

} // namespace
