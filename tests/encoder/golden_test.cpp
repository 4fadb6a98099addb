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

// Sizes cover each path of the default level: thorough below 256 KiB,
// guessed first prices from 64 KiB, runs, texts and long repeats.
const Golden kGolden[] = {
    {"executable-like 300000", [] { return ExecutableLike(300000, 1); }, 0x49e001305db2d494ull, 126235},
    {"executable-like 100000", [] { return ExecutableLike(100000, 2); }, 0xbda2a24810b66e42ull, 47123},
    {"executable-like 9000", [] { return ExecutableLike(9000, 3); }, 0x26c06114829fea4dull, 3816},
    {"text 30000", [] { return Text(30000, 4); }, 0x15bdc9d747f9ef05ull, 12056},
    {"text 700", [] { return Text(700, 5); }, 0xe3b824517f4cfc70ull, 355},
    {"random 16 symbols 5000", [] { return Random(5000, 6, 16); }, 0x9b6705666e56a8aaull, 2666},
    {"0xFF run 70000", [] { return Bytes(70000, 0xFF); }, 0x116677f14cc2a221ull, 15},
    {"zeros then text",
     [] {
         Bytes b(3000, 0);
         const Bytes t = Text(4000, 7);
         b.insert(b.end(), t.begin(), t.end());
         return b;
     },
     0x63376e3a725f2b53ull, 1775},
    {"every value common, repeated at 200", [] { return Repeat(Random(200, 8), 10000); }, 0xcefae499f393a8a2ull, 319},
    {"period 255", [] { return Repeat(Random(255, 9), 5000); }, 0xd2e10bfd4d7d7235ull, 314},
};

TEST(DefaultLevel, StreamsAreUnchanged) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        const Bytes data = g.make();
        const Bytes stream = vel_pack::EncodeStream(data.data(), data.size());
        EXPECT_EQ(stream.size(), g.size);
        EXPECT_EQ(Fingerprint(stream), g.fingerprint)
            << "0x" << std::hex << Fingerprint(stream) << std::dec << ", " << stream.size();
    }
}

// The parse alone, in small segments and with the prices of a rank code.
TEST(DefaultLevel, SegmentedParseIsUnchanged) {
    const Bytes data = ExecutableLike(20000, 10);
    const vel_pack::BytePrices prices =
        vel_pack::RankPrices(vel_pack::PlanRank(vel_pack::CountBytes(data.data(), data.size()), 0));
    const Bytes refs = vel_pack::BackRefEncode(data.data(), data.size(), 0xFE, prices, 3000);
    EXPECT_EQ(refs.size(), 9641u);
    EXPECT_EQ(Fingerprint(refs), 0x4d8644679b7a4a74ull)
        << "0x" << std::hex << Fingerprint(refs) << std::dec << ", " << refs.size();
}

} // namespace
