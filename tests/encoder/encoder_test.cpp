#include "tools/encoder/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "archive/decompress.h"
#include "archive/format.h"
#include "tests/test_data.h"
#include "tools/encoder/stages.h"

using vel_encode::Bytes;
using namespace test_data;

namespace {

// Restores `stream` the way the launcher does (capacity = the entry's size)
// into a buffer with room to spare, so an overlong result would show.
struct Restored {
    int32_t result;
    int32_t failure;
    Bytes bytes;
};
Restored Restore(const Bytes& stream, size_t capacity) {
    Restored r{0, 0, Bytes(capacity + 512, 0xCD)};
    r.result = CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), r.bytes.data(),
                            static_cast<int32_t>(capacity), &r.failure);
    r.bytes.resize(r.result > 0 ? static_cast<size_t>(r.result) : 0);
    return r;
}

void ExpectRoundTrip(const Bytes& data, const vel_encode::EncodeOptions& options = {}) {
    const Bytes stream = vel_encode::EncodeStream(data.data(), data.size(), options);
    if (stream.empty())
        return; // stored as is
    EXPECT_LT(stream.size(), data.size()) << "a stream must beat storing";
    const Restored r = Restore(stream, data.size());
    ASSERT_EQ(r.failure, 0);
    ASSERT_EQ(r.result, static_cast<int32_t>(data.size()));
    EXPECT_TRUE(r.bytes == data);
}

struct Shape {
    const char* name;
    std::function<Bytes()> make;
    bool mustCompress;
};

const Shape kShapes[] = {
    {"empty", [] { return Bytes(); }, false},
    {"one byte", [] { return Bytes{0x41}; }, false},
    {"one zero byte", [] { return Bytes{0}; }, false},
    {"two bytes",
     [] {
         return Bytes{0xFF, 0xFF};
     },
     false},
    {"zeros 5000", [] { return Bytes(5000, 0); }, true},
    {"0xFF run 70000", [] { return Bytes(70000, 0xFF); }, true},
    {"run 254", [] { return Bytes(254, 'x'); }, true},
    {"run 255", [] { return Bytes(255, 'x'); }, true},
    {"run 256", [] { return Bytes(256, 'x'); }, true},
    {"run 257", [] { return Bytes(257, 'x'); }, true},
    {"all values once", [] { return AllValues(1); }, false},
    // Period 256: one past the farthest distance, and every value equally
    // common, so nothing in this format shrinks it.
    {"all values 40 times", [] { return AllValues(40); }, false},
    {"all values, reversed halves",
     [] {
         Bytes b = AllValues(1);
         Bytes r(b.rbegin(), b.rend());
         Bytes out;
         for (int i = 0; i < 20; ++i)
             out.insert(out.end(), (i % 2 ? r : b).begin(), (i % 2 ? r : b).end());
         return out;
     },
     false},
    {"random 1000", [] { return Random(1000, 1); }, false},
    {"random 20000", [] { return Random(20000, 2); }, false},
    {"random 4 symbols", [] { return Random(20000, 3, 4); }, true},
    {"text 300", [] { return Text(300, 4); }, true},
    {"text 20000", [] { return Text(20000, 5); }, true},
    // Past the size from which the first parse is priced by a guess.
    {"executable-like 70000", [] { return ExecutableLike(70000, 6); }, true},
    // Every byte value is frequent, so every escape is costly.
    {"every value common, repeated at 200", [] { return Repeat(Random(200, 7), 10000); }, true},
    {"period 254", [] { return Repeat(Random(254, 8), 5000); }, true},
    {"period 255", [] { return Repeat(Random(255, 9), 5000); }, true},
    {"period 256", [] { return Repeat(Random(256, 10), 5000); }, true},
    {"period 257", [] { return Repeat(Random(257, 11), 5000); }, false},
    {"text in runs of every value",
     [] {
         Bytes out;
         for (int v = 255; v >= 0; --v)
             out.insert(out.end(), static_cast<size_t>(3 + v % 9), static_cast<uint8_t>(v));
         return Repeat(out, 9000);
     },
     true},
};

TEST(EncodeStream, RoundTripsEveryShape) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const Bytes data = shape.make();
        const Bytes stream = vel_encode::EncodeStream(data.data(), data.size());
        if (shape.mustCompress) {
            EXPECT_FALSE(stream.empty());
        }
        ExpectRoundTrip(data);
    }
}

TEST(EncodeStream, RoundTripsSizesAroundTheWindow) {
    for (size_t size : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 253u, 254u, 255u, 256u, 257u, 258u, 511u, 512u, 513u, 1023u}) {
        for (uint32_t seed = 0; seed < 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "size " << size << " seed " << seed);
            ExpectRoundTrip(Text(size, seed));
            ExpectRoundTrip(ExecutableLike(size, seed));
            ExpectRoundTrip(Random(size, seed, 3));
            ExpectRoundTrip(Bytes(size, static_cast<uint8_t>(seed * 0x7F)));
        }
    }
}

// Runs of the byte that the encoder picks as escape: the rarest byte, here
// made the only one that comes in runs.
TEST(EncodeStream, RoundTripsRunsOfTheEscapeBytes) {
    Bytes data = AllValues(3);
    const uint8_t rare = 0xFE; // preferred among equally rare bytes
    for (int len : {1, 2, 3, 4, 200, 254, 255, 256, 600}) {
        data.insert(data.end(), static_cast<size_t>(len), rare);
        data.insert(data.end(), {'a', 'b', 'c'});
    }
    ExpectRoundTrip(data);
    // And as the first bytes, before any literal.
    Bytes lead;
    lead.reserve(300 + data.size());
    lead.assign(300, rare);
    lead.insert(lead.end(), data.begin(), data.end());
    ExpectRoundTrip(lead);
}

// Mixtures of every generator at random sizes.
TEST(EncodeStream, RoundTripsMixtures) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        Bytes data;
        const size_t target = rng() % 3000;
        while (data.size() < target) {
            Bytes part;
            const size_t n = 1 + rng() % 700;
            switch (rng() % 5) {
            case 0:
                part = Text(n, rng());
                break;
            case 1:
                part = Random(n, rng(), 1 + static_cast<int>(rng() % 256));
                break;
            case 2:
                part = Bytes(n, static_cast<uint8_t>(rng()));
                break;
            case 3:
                part = ExecutableLike(n, rng());
                break;
            default:
                part = AllValues(1);
            }
            data.insert(data.end(), part.begin(), part.end());
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << data.size());
        ExpectRoundTrip(data);
    }
}

TEST(EncodeStream, EveryOptionSetRoundTrips) {
    const Bytes data = ExecutableLike(8000, 77);
    vel_encode::EncodeOptions one;
    one.passes = 1;
    one.runThresholds = {0};
    one.thoroughBelow = 0;
    vel_encode::EncodeOptions many;
    many.passes = 4;
    many.runThresholds = {0, 2, 3, 300};
    many.escapeCandidates = 2;
    vel_encode::EncodeOptions none;
    none.runThresholds = {};
    none.passes = 0;
    for (const auto* options : {&one, &many, &none})
        ExpectRoundTrip(data, *options);
    // More candidates never make the stream longer.
    const size_t defaultSize = vel_encode::EncodeStream(data.data(), data.size()).size();
    EXPECT_LE(vel_encode::EncodeStream(data.data(), data.size(), many).size(), defaultSize);
}

// The flags byte of the stream chosen for data built to suit one stage.
struct StageCase {
    const char* name;
    std::function<Bytes()> make;
    uint8_t flags;
};

const StageCase kStageCases[] = {
    // Random bytes of 8 values, never three alike in a row: nothing repeats
    // at length, but 3.5 bits a byte suffice.
    {"rank code only",
     [] {
         std::mt19937 rng(21);
         Bytes out;
         while (out.size() < 20000) {
             const uint8_t b = static_cast<uint8_t>('a' + rng() % 8);
             const size_t n = out.size();
             if (n >= 2 && out[n - 1] == b && out[n - 2] == b)
                 continue;
             out.push_back(b);
         }
         return out;
     },
     vel_format::kFlagRankCode},
    // Runs of varied lengths of 200 different bytes: each run turns into
    // three bytes that neither repeat nor share a skewed alphabet.
    {"run length only",
     [] {
         std::mt19937 rng(22);
         Bytes out;
         for (int v = 1; v <= 200; ++v)
             out.insert(out.end(), 10 + rng() % 240, static_cast<uint8_t>(v));
         return out;
     },
     vel_format::kFlagRunLength},
    // A block of every byte value repeated: references, but a rank table of
    // 256 entries would not pay.
    {"back references only", [] { return Repeat(Random(220, 23), 1200); }, vel_format::kFlagBackRef},
    {"all three", [] { return ExecutableLike(30000, 24); },
     vel_format::kFlagRankCode | vel_format::kFlagBackRef | vel_format::kFlagRunLength},
};

TEST(EncodeStream, ChoosesTheStagesThatPay) {
    for (const StageCase& c : kStageCases) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.make();
        const Bytes stream = vel_encode::EncodeStream(data.data(), data.size());
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(stream[0], c.flags);
        ExpectRoundTrip(data);
    }
}

TEST(EncodeStreams, MatchesOneByOneWithThreads) {
    std::vector<Bytes> buffers = {Text(6000, 1),           Bytes(),     Random(3000, 2),
                                  ExecutableLike(9000, 3), Bytes(1, 7), Text(500, 4)};
    std::vector<std::pair<const uint8_t*, size_t>> inputs;
    for (const Bytes& b : buffers)
        inputs.emplace_back(b.data(), b.size());
    for (unsigned threads : {1u, 2u, 4u, 0u}) {
        const auto results = vel_encode::EncodeStreams(inputs, {}, threads);
        ASSERT_EQ(results.size(), buffers.size());
        for (size_t i = 0; i < buffers.size(); ++i)
            EXPECT_TRUE(results[i] == vel_encode::EncodeStream(buffers[i].data(), buffers[i].size()))
                << "buffer " << i << " threads " << threads;
    }
}

// --- Single stages, checked through the decompressor ---------------------------

Bytes Stream(uint8_t flags, uint8_t run, uint8_t escape, const Bytes& stage) {
    Bytes s = vel_encode::StreamHeader(flags, run, escape);
    s.insert(s.end(), stage.begin(), stage.end());
    return s;
}

void ExpectRestores(const Bytes& stream, const Bytes& data) {
    const Restored r = Restore(stream, data.size());
    ASSERT_EQ(r.failure, 0);
    EXPECT_EQ(r.result, static_cast<int32_t>(data.size()));
    EXPECT_TRUE(r.bytes == data);
}

// Counts equal to R cannot be written (R, R is a literal), count 255 is the
// longest, and with R = 1 a run of one must become a literal.
TEST(RunLengthEncode, AvoidsCountsEqualToTheEscape) {
    for (int escape : {0, 1, 2, 3, 0x7F, 254, 255}) {
        for (size_t runLength : {1u, 2u, 3u, 4u, 254u, 255u, 256u, 257u, 509u, 510u, 511u, 1000u}) {
            for (uint8_t value : {uint8_t(0), uint8_t(escape), uint8_t('q')}) {
                SCOPED_TRACE(testing::Message() << "R " << escape << " run " << runLength << " value " << int(value));
                Bytes data{'s', value};
                data.insert(data.end(), runLength, value);
                data.push_back(static_cast<uint8_t>(escape));
                const Bytes stage =
                    vel_encode::RunLengthEncode(data.data(), data.size(), static_cast<uint8_t>(escape), 1);
                ExpectRestores(Stream(vel_format::kFlagRunLength, static_cast<uint8_t>(escape), 0, stage), data);
                // Leading zeros are a run of the initial last literal.
                Bytes lead(runLength, 0);
                lead.insert(lead.end(), data.begin(), data.end());
                ExpectRestores(
                    Stream(vel_format::kFlagRunLength, static_cast<uint8_t>(escape), 0,
                           vel_encode::RunLengthEncode(lead.data(), lead.size(), static_cast<uint8_t>(escape), 1)),
                    lead);
            }
        }
    }
}

TEST(RunLengthEncode, LeavesShortRunsAsLiterals) {
    const Bytes data{'a', 'b', 'b', 'c', 'c', 'c', 'd', 'd', 'd', 'd'};
    EXPECT_EQ(vel_encode::RunLengthEncode(data.data(), data.size(), 0xFF, 3),
              (Bytes{'a', 'b', 'b', 'c', 'c', 'c', 'd', 0xFF, 3}));
}

// The escape is never a distance; distance 0 makes zeros; distances never
// reach before the start.
TEST(BackRefEncode, RestoresWithEveryEscape) {
    const Bytes shapes[] = {
        Bytes(600, 0),           Bytes(600, 1), Repeat({'a', 'b'}, 700),      Repeat({1, 2, 3}, 700),
        ExecutableLike(3000, 5), AllValues(3),  Repeat(Random(255, 3), 2000), Repeat(Random(254, 4), 2000)};
    for (int escape : {0, 1, 2, 3, 0x61, 254, 255}) {
        for (size_t i = 0; i < sizeof(shapes) / sizeof(shapes[0]); ++i) {
            SCOPED_TRACE(testing::Message() << "E " << escape << " shape " << i);
            const Bytes& data = shapes[i];
            for (const vel_encode::BytePrices& prices :
                 {vel_encode::FlatPrices(), vel_encode::RankPrices(vel_encode::PlanRank(
                                                vel_encode::CountBytes(data.data(), data.size()), data.back()))}) {
                const Bytes stage =
                    vel_encode::BackRefEncode(data.data(), data.size(), static_cast<uint8_t>(escape), prices);
                ExpectRestores(Stream(vel_format::kFlagBackRef, 0, static_cast<uint8_t>(escape), stage), data);
            }
        }
    }
}

// Long inputs are parsed in segments: references reach back across a
// segment's start but never run past its end.
TEST(BackRefEncode, SegmentsJoinSeamlessly) {
    const Bytes data = ExecutableLike(5000, 31);
    const Bytes whole = vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, vel_encode::FlatPrices());
    for (size_t segment : {1u, 2u, 7u, 254u, 255u, 256u, 1000u}) {
        SCOPED_TRACE(testing::Message() << "segment " << segment);
        const Bytes parts =
            vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, vel_encode::FlatPrices(), segment);
        ExpectRestores(Stream(vel_format::kFlagBackRef, 0, 0xFE, parts), data);
        EXPECT_GE(parts.size(), whole.size());
    }
}

TEST(BackRefEncode, UsesDistanceZeroForLeadingZeros) {
    const Bytes data(200, 0);
    const Bytes stage = vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, vel_encode::FlatPrices());
    EXPECT_EQ(stage, (Bytes{0xFE, 0, 200}));
}

TEST(BackRefEncode, FindsTheLongestReachOfEveryDistance) {
    // "abc" then 250 other bytes then "abc" again: distance 253.
    Bytes data{'a', 'b', 'c', 'd'};
    for (int i = 0; i < 250; ++i)
        data.push_back(static_cast<uint8_t>(0x80 + i % 100));
    data.insert(data.end(), {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd'});
    const Bytes stage = vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, vel_encode::FlatPrices());
    ExpectRestores(Stream(vel_format::kFlagBackRef, 0, 0xFE, stage), data);
    EXPECT_LT(stage.size(), data.size());
}

// A width-0 code that ends on the very last bit reads as the end, so the
// coder must add a byte; every other ending is zero-filled. The longer inputs
// bring codes of up to 11 bits, four at a time.
TEST(RankEncode, EveryEndingRestores) {
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= 40; ++size)
        sizes.push_back(size);
    sizes.insert(sizes.end(), {4093, 4094, 4095, 4096});
    for (size_t size : sizes) {
        for (int alphabet : {1, 2, 3, 5, 17, 256}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " alphabet " << alphabet);
            std::mt19937 rng(static_cast<uint32_t>(size * 31 + alphabet));
            Bytes data(size);
            for (uint8_t& b : data)
                b = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % alphabet);
            const vel_encode::RankPlan plan =
                vel_encode::PlanRank(vel_encode::CountBytes(data.data(), data.size()), data.back());
            const Bytes stage = vel_encode::RankEncode(data.data(), data.size(), plan);
            EXPECT_EQ(stage.size(), plan.stageSize);
            ExpectRestores(Stream(vel_format::kFlagRankCode, 0, 0, stage), data);
        }
    }
}

TEST(RankEncode, SingleSymbolOnAByteBoundaryGetsAFinalZeroByte) {
    const Bytes data(8, 'A'); // one rank, width 0: eight 1-bit codes
    const vel_encode::RankPlan plan = vel_encode::PlanRank(vel_encode::CountBytes(data.data(), 8), 'A');
    EXPECT_EQ(plan.width[0], 0);
    EXPECT_EQ(vel_encode::RankEncode(data.data(), 8, plan), (Bytes{0x00, 0x00, 1, 'A', 0xFF, 0x00}));
}

TEST(RankPlan, LeavesOutAFinalZeroEntry) {
    const Bytes data{'a', 'a', 'a', 'b', 'b', 0};
    const vel_encode::RankPlan plan = vel_encode::PlanRank(vel_encode::CountBytes(data.data(), 6), 0);
    EXPECT_EQ(plan.symbols, 3);
    EXPECT_EQ(plan.tableSize, 2);
    ExpectRestores(Stream(vel_format::kFlagRankCode, 0, 0, vel_encode::RankEncode(data.data(), 6, plan)), data);
    // A zero that is not the rarest keeps its entry.
    const Bytes common{0, 0, 0, 'b', 'b', 'c'};
    EXPECT_EQ(vel_encode::PlanRank(vel_encode::CountBytes(common.data(), 6), 'c').tableSize, 3);
}

TEST(RankPlan, FullTableIsWrittenAsCountZero) {
    const Bytes data = AllValues(2);
    Bytes shifted(data.begin() + 1, data.end());
    shifted.push_back(0);
    shifted.push_back(0); // zero the most common: it keeps its entry
    const vel_encode::RankPlan plan = vel_encode::PlanRank(vel_encode::CountBytes(shifted.data(), shifted.size()), 0);
    ASSERT_EQ(plan.symbols, 256);
    ASSERT_EQ(plan.tableSize, 256);
    const Bytes stage = vel_encode::RankEncode(shifted.data(), shifted.size(), plan);
    EXPECT_EQ(stage[2], 0);
    ExpectRestores(Stream(vel_format::kFlagRankCode, 0, 0, stage), shifted);
}

// The plan by its definition: values sorted by falling count (zero last
// among equals), then every one of the 729 widths tried, the first with the
// fewest bits kept.
struct PlainPlan {
    std::vector<int> order;
    uint8_t width[3] = {};
    uint64_t bits = UINT64_MAX;
};
PlainPlan PlanByTryingEveryWidth(const vel_encode::Histogram& h) {
    PlainPlan plan;
    for (int v = 0; v < 256; ++v)
        if (h.count[v] != 0)
            plan.order.push_back(v);
    std::sort(plan.order.begin(), plan.order.end(), [&](int a, int b) {
        return h.count[a] != h.count[b] ? h.count[a] > h.count[b] : (a == 0 ? 256 : a) < (b == 0 ? 256 : b);
    });
    const int n = static_cast<int>(plan.order.size());
    auto bitsOf = [&](const int w[4]) {
        uint64_t bits = 0;
        int rank = 0;
        for (int k = 0; k < 4 && rank < n; ++k)
            for (int i = 0; i < (1 << w[k]) && rank < n; ++i)
                bits += h.count[plan.order[rank++]] * static_cast<uint64_t>(k + 1 + w[k]);
        return bits;
    };
    for (int w0 = 0; w0 <= 8; ++w0)
        for (int w1 = 0; w1 <= 8; ++w1)
            for (int w2 = 0; w2 <= 8; ++w2) {
                const int w[4] = {w0, w1, w2, vel_format::kRankClass3Width};
                const uint64_t bits = bitsOf(w);
                if (bits < plan.bits) {
                    plan.bits = bits;
                    plan.width[0] = static_cast<uint8_t>(w0);
                    plan.width[1] = static_cast<uint8_t>(w1);
                    plan.width[2] = static_cast<uint8_t>(w2);
                }
            }
    return plan;
}

// The plan's ranks and widths come from a radix sort and a search that
// skips widths that cannot win: they must be what the definition gives,
// ties included, for counts of every magnitude.
TEST(RankPlan, MatchesTryingEveryWidth) {
    struct Shape {
        const char* name;
        std::function<uint64_t(int value, std::mt19937_64& rng)> count;
    };
    const Shape shapes[] = {
        {"one value", [](int v, std::mt19937_64&) { return v == 'x' ? 7u : 0u; }},
        {"two values", [](int v, std::mt19937_64&) { return v < 2 ? 5u : 0u; }},
        {"all equal", [](int, std::mt19937_64&) { return 3u; }},
        {"equal but zero", [](int v, std::mt19937_64&) { return v == 0 ? 4u : 3u; }},
        {"falling by value", [](int v, std::mt19937_64&) { return 300u - v; }},
        {"geometric", [](int v, std::mt19937_64&) { return uint64_t(1) << (40 - v / 7); }},
        {"few of random sizes", [](int, std::mt19937_64& r) { return r() % 4 == 0 ? r() % 1000 + 1 : 0; }},
        {"small random", [](int, std::mt19937_64& r) { return r() % 20; }},
        // 10, 2, 1, 1: w1 = 0 (then w2 = 1) and w1 = 1 cost the same.
        {"widths that tie",
         [](int v, std::mt19937_64&) {
             return v == 'a' ? 10u : v == 'b' ? 2u : v == 'c' || v == 'd' ? 1u : 0u;
         }},
        {"text-like", [](int v, std::mt19937_64& r) { return v >= 32 && v < 127 ? r() % 5000 : r() % 3; }},
        {"beyond 32 bits", [](int, std::mt19937_64& r) { return r() >> 20; }},
        {"equal high bytes", [](int, std::mt19937_64& r) { return (uint64_t(0x5A) << 40) + r() % 300; }},
    };
    for (const Shape& shape : shapes) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message() << shape.name << ", seed " << seed);
            std::mt19937_64 rng(seed);
            vel_encode::Histogram h;
            for (int v = 0; v < 256; ++v)
                h.count[v] = shape.count(v, rng);
            const PlainPlan want = PlanByTryingEveryWidth(h);
            const vel_encode::RankPlan plan = vel_encode::PlanRank(h, 0);
            ASSERT_EQ(plan.symbols, static_cast<int>(want.order.size()));
            if (want.order.empty()) {
                EXPECT_FALSE(plan.usable);
                continue;
            }
            EXPECT_EQ(plan.bits, want.bits);
            EXPECT_EQ(Bytes(plan.width, plan.width + 3), Bytes(want.width, want.width + 3));
            EXPECT_EQ(std::vector<int>(plan.byteOfRank, plan.byteOfRank + plan.symbols), want.order);
        }
    }
}

} // namespace
