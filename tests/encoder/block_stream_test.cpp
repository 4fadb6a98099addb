// Entries encoded block by block: the stages fed in pieces make what they
// make of the whole, and the block encoder's streams restore, are the same at
// every run and stay within a hair of the whole entry's stream.
#include <gtest/gtest.h>

#include <random>

#include "archive/decompress.h"
#include "tests/encoder/whole_restore.h"
#include "tests/test_data.h"
#include "tools/encoder/block_stream.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"
#include "tools/encoder/work_pool.h"

using namespace test_data;

namespace {

// Cuts of a buffer at random places (a cut may be empty).
std::vector<size_t> Cuts(size_t size, std::mt19937& rng, size_t most) {
    std::vector<size_t> cuts{0};
    while (cuts.back() < size)
        cuts.push_back(std::min(size, cuts.back() + rng() % (most + 1)));
    return cuts;
}

std::vector<Bytes> Inputs() {
    Bytes zerosThenText = Bytes(70000, 0);
    const Bytes text = Text(30000, 7);
    zerosThenText.insert(zerosThenText.end(), text.begin(), text.end());
    return {ExecutableLike(60000, 1), Text(50000, 2), Bytes(40000, 0xFF), Repeat(Random(300, 3), 50000),
            Random(20000, 4, 3),      zerosThenText,  AllValues(40)};
}

TEST(StagesInPieces, MakeWhatTheyMakeOfTheWhole) {
    std::mt19937 rng(3);
    for (const Bytes& data : Inputs()) {
        for (size_t most : {1u, 255u, 4096u}) {
            const std::vector<size_t> cuts = Cuts(data.size(), rng, most);
            for (uint8_t escape : {uint8_t{0}, uint8_t{1}, uint8_t{0xFF}}) {
                vel_encode::RunLengthStream runs(escape, 3);
                Bytes pieces;
                for (size_t k = 1; k < cuts.size(); ++k)
                    runs.Put(data.data() + cuts[k - 1], cuts[k] - cuts[k - 1], &pieces);
                runs.Cut(&pieces);
                EXPECT_EQ(pieces, vel_encode::RunLengthEncode(data.data(), data.size(), escape, 3))
                    << "escape " << int(escape) << " pieces up to " << most;
            }
            const vel_encode::RankPlan plan =
                vel_encode::PlanRank(vel_encode::CountBytes(data.data(), data.size()), data.back());
            vel_encode::RankStream coder(plan);
            Bytes coded;
            coder.Start(&coded);
            vel_encode::Histogram counts;
            for (size_t k = 1; k < cuts.size(); ++k) {
                coder.Put(data.data() + cuts[k - 1], cuts[k] - cuts[k - 1], &coded);
                vel_encode::AddCounts(data.data() + cuts[k - 1], cuts[k] - cuts[k - 1], &counts);
            }
            coder.End(&coded);
            EXPECT_EQ(coded, vel_encode::RankEncode(data.data(), data.size(), plan)) << "pieces up to " << most;
            EXPECT_EQ(0, std::memcmp(counts.count, vel_encode::CountBytes(data.data(), data.size()).count,
                                     sizeof counts.count));
        }
        // Segments parsed one at a time, with what came before them.
        for (size_t segment : {300u, 5000u}) {
            const std::vector<vel_encode::BackRefJob> jobs = {{0xFE, vel_encode::FlatPrices()}};
            std::vector<Bytes> outs;
            for (size_t begin = 0; begin < data.size(); begin += segment)
                vel_encode::BackRefEncodeSegment(data.data(), begin, std::min(data.size(), begin + segment), jobs,
                                                 &outs);
            EXPECT_EQ(outs[0],
                      vel_encode::BackRefEncode(data.data(), data.size(), 0xFE, vel_encode::FlatPrices(), segment))
                << "segment " << segment;
        }
    }
}

// Every level: the stream restores, is the same again, and is at most a few
// bytes a block larger than the whole entry's made with the same search (the
// search over several run thresholds is for small entries). What the whole
// entry's encoder stores is stored.
TEST(BlockEncoder, StreamsRestoreCloseToTheWholeEntrys) {
    for (const Bytes& data : Inputs()) {
        for (int level = vel_encode::kFastestLevel; level <= vel_encode::kDefaultLevel; ++level) {
            vel_encode::EncodeOptions options = vel_encode::LevelOptions(level);
            options.thoroughBelow = 0;
            const Bytes whole = vel_encode::EncodeStream(data.data(), data.size(), options);
            for (size_t block : {4096u, 25000u}) {
                const Bytes stream = vel_encode::EncodeInBlocks(data.data(), data.size(), options, block);
                const std::string where = "level " + std::to_string(level) + " block " + std::to_string(block) +
                                          " size " + std::to_string(data.size()) + " first " + std::to_string(data[0]);
                if (whole.empty()) {
                    EXPECT_TRUE(stream.empty()) << where;
                    continue;
                }
                ASSERT_FALSE(stream.empty()) << where;
                EXPECT_TRUE(WholeRestores(stream, data)) << where;
                EXPECT_EQ(stream, vel_encode::EncodeInBlocks(data.data(), data.size(), options, block)) << where;
                const size_t blocks = (data.size() + block - 1) / block;
                EXPECT_LE(stream.size(), whole.size() + whole.size() / 50 + 64 * blocks) << where;
            }
        }
    }
    const Bytes noise = Random(30000, 9);
    EXPECT_TRUE(vel_encode::EncodeInBlocks(noise.data(), noise.size(), vel_encode::LevelOptions(9), 4096).empty());
}

// The readings parse their blocks on several threads and take them in
// order: the stream does not depend on the threads, nor on how few places
// they share with other work, and between reading a block and writing what
// it makes as many blocks wait as there are threads and, with helpers, one
// more (so that their parses overlap and a helper finds the next block
// waiting), and no more. Inputs with runs and without, greedy matching
// (levels 2, 3) and optimal parsing (9).
TEST(BlockEncoder, SameStreamWhateverTheThreadsWithFewBlocksHeld) {
    constexpr size_t kBlock = 4096;
    Bytes zerosThenText = Bytes(20000, 0);
    const Bytes text = Text(30000, 7);
    zerosThenText.insert(zerosThenText.end(), text.begin(), text.end());
    struct Case {
        unsigned threads;
        unsigned places;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {4, 1}};
    for (const Bytes& data : {ExecutableLike(60000, 1), zerosThenText}) {
        for (int level : {2, 3, 9}) {
            Bytes first;
            for (const Case& c : cases) {
                SCOPED_TRACE("level " + std::to_string(level) + ", threads " + std::to_string(c.threads) + ", places " +
                             std::to_string(c.places) + ", size " + std::to_string(data.size()));
                vel_encode::WorkSlots places(c.places);
                vel_encode::BlockEncoder encoder(data.size(), vel_encode::LevelOptions(level), kBlock);
                encoder.Share(c.threads, &places);
                bool emitting = false;
                size_t pieces = 0;        // written by Emit: its header, then one a block
                size_t before = SIZE_MAX; // pieces written before the first block was read
                size_t mostHeld = 0;
                const vel_encode::ReadPass read = [&](const vel_encode::TakeBytes& take) {
                    size_t blocks = 0;
                    for (size_t at = 0; at < data.size(); at += kBlock, ++blocks) {
                        if (emitting) {
                            before = std::min(before, pieces);
                            mostHeld = std::max(mostHeld, blocks - (pieces - before));
                        }
                        if (!take(data.data() + at, std::min(kBlock, data.size() - at)))
                            return false;
                    }
                    return true;
                };
                ASSERT_TRUE(encoder.Plan(read));
                ASSERT_GT(encoder.StreamSize(), 0u);
                emitting = true;
                Bytes stream;
                ASSERT_TRUE(encoder.Emit(read, [&](const uint8_t* bytes, size_t n) {
                    ++pieces;
                    stream.insert(stream.end(), bytes, bytes + n);
                    return true;
                }));
                EXPECT_EQ(mostHeld, c.threads > 1 ? c.threads + 1 : 1);
                EXPECT_TRUE(WholeRestores(stream, data));
                if (first.empty())
                    first = stream;
                EXPECT_TRUE(stream == first);
            }
        }
    }
}

// A reading that brings other bytes than the planned ones, or fewer, fails:
// the file changed between two readings.
TEST(BlockEncoder, RefusesBytesThatChangedBetweenReadings) {
    const Bytes data = ExecutableLike(50000, 5);
    for (int change : {0, 1}) {
        bool changed = false;
        const vel_encode::ReadPass read = [&](const vel_encode::TakeBytes& take) {
            Bytes now = data;
            if (changed) {
                if (change == 0)
                    now[now.size() / 2] ^= 0x55;
                else
                    now.pop_back();
            }
            for (size_t at = 0; at < now.size(); at += 4096)
                if (!take(now.data() + at, std::min<size_t>(4096, now.size() - at)))
                    return false;
            return true;
        };
        vel_encode::BlockEncoder encoder(data.size(), vel_encode::LevelOptions(9), 4096);
        ASSERT_TRUE(encoder.Plan(read));
        ASSERT_GT(encoder.StreamSize(), 0u);
        changed = true;
        Bytes stream;
        EXPECT_FALSE(encoder.Emit(read,
                                  [&](const uint8_t* bytes, size_t n) {
                                      stream.insert(stream.end(), bytes, bytes + n);
                                      return true;
                                  }))
            << "change " << change;
    }
}

} // namespace
