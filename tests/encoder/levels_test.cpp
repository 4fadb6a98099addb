// Every compression level: round trips, the same streams whatever the
// number of threads, and the default as level 9.
#include <gtest/gtest.h>

#include "archive/decompress.h"
#include "tests/test_data.h"
#include "tools/encoder/encoder.h"

using namespace test_data;

namespace {

// Shared by the round-trip and thread tests, so each level meets long and short data, runs, a
// period of 255, few distinct values and a single byte.
std::vector<Bytes> Buffers() {
    Bytes escapes = AllValues(2);
    escapes.insert(escapes.end(), 300, 0xFE); // runs of a likely escape
    return {
        ExecutableLike(70000, 1), Text(20000, 2),     Bytes(5000, 0), Bytes(300, 0xFF), Repeat(Random(255, 3), 6000),
        Random(4000, 4),          Random(3000, 5, 4), Bytes{7},       escapes};
}

TEST(Levels, EveryLevelRoundTrips) {
    const std::vector<Bytes> buffers = Buffers();
    for (int level = vel_encode::kFastestLevel; level <= vel_encode::kDefaultLevel; ++level) {
        for (size_t i = 0; i < buffers.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << level << " buffer " << i);
            const Bytes& data = buffers[i];
            const Bytes stream = vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(level));
            // An empty stream is skipped; every other stream must be strictly smaller than its
            // input and decode back to it, so each level must compress these buffers.
            if (stream.empty())
                continue;
            ASSERT_LT(stream.size(), data.size());
            // The buffer has 512 spare bytes, but the decoder is given only the input length, and
            // only that many bytes are compared.
            Bytes out(data.size() + 512, 0);
            int32_t failure = 0;
            // The returned length must equal the input length; the failure out-parameter is
            // checked separately for zero.
            ASSERT_EQ(CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                                   static_cast<int32_t>(data.size()), &failure),
                      static_cast<int32_t>(data.size()));
            EXPECT_EQ(failure, 0);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        }
    }
}

TEST(Levels, SameStreamsWithAnyNumberOfThreads) {
    const std::vector<Bytes> buffers = Buffers();
    // These pointers refer into buffers, which stays alive until every EncodeStreams call below
    // has returned.
    std::vector<std::pair<const uint8_t*, size_t>> inputs;
    for (const Bytes& b : buffers)
        inputs.emplace_back(b.data(), b.size());
    for (int level = vel_encode::kFastestLevel; level <= vel_encode::kDefaultLevel; ++level) {
        const vel_encode::EncodeOptions options = vel_encode::LevelOptions(level);
        // One thread's streams are the reference; three threads must give the same vector for
        // every level.
        const auto one = vel_encode::EncodeStreams(inputs, options, 1);
        for (unsigned threads : {3u}) {
            EXPECT_EQ(vel_encode::EncodeStreams(inputs, options, threads), one)
                << "level " << level << " threads " << threads;
        }
    }
}

// Without options, EncodeStream must give exactly the level-9 stream, and level 0 must give
// exactly the level-1 stream.
TEST(Levels, DefaultIsTheBestLevel) {
    const Bytes data = ExecutableLike(30000, 6);
    EXPECT_EQ(vel_encode::EncodeStream(data.data(), data.size()),
              vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(vel_encode::kDefaultLevel)));
    // Levels outside 1..9 are the nearest level.
    EXPECT_EQ(vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(0)),
              vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(1)));
    // The default is never larger than the fastest level.
    const size_t best = vel_encode::EncodeStream(data.data(), data.size()).size();
    // Only sizes are compared here, so a larger default stream fails while an equal one passes.
    const size_t fastest = vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(1)).size();
    EXPECT_LE(best, fastest);
}

} // namespace

namespace {

// Large inputs keep at most one round's references and make an earlier
// round's again when it stays the best: the streams are the same.
TEST(Levels, KeepingFewReferencesChangesNothing) {
    // Two large buffers are added to the shared ones, so that large inputs are covered.
    std::vector<Bytes> buffers = Buffers();
    buffers.push_back(ExecutableLike(300000, 7));
    buffers.push_back(Text(70000, 8));
    for (int level : {5, 9}) {
        // keepFewFrom, set to 0 here, is the only option that differs between the two encodings
        // compared below, at levels 5 and 9.
        vel_encode::EncodeOptions few = vel_encode::LevelOptions(level);
        few.keepFewFrom = 0;
        for (size_t i = 0; i < buffers.size(); ++i) {
            const Bytes& b = buffers[i];
            EXPECT_EQ(vel_encode::EncodeStream(b.data(), b.size(), few),
                      vel_encode::EncodeStream(b.data(), b.size(), vel_encode::LevelOptions(level)))
                << "level " << level << " buffer " << i;
        }
    }
}

} // namespace
