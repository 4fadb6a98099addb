// The piecewise check of a stream says yes exactly when the launcher's
// decompressor, run once over the whole stream, restores the data.
#include <gtest/gtest.h>

#include <random>

#include "archive/decompress.h"
#include "archive/format.h"
#include "tests/encoder/whole_restore.h"
#include "tests/test_data.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"
#include "tools/encoder/verify.h"

using namespace test_data;

namespace {

// One of five damages: a stream byte changed, the stream cut short or
// lengthened, the data one byte shorter or longer.
void Damage(int kind, Bytes& stream, Bytes& data, std::mt19937& rng) {
    switch (kind) {
    case 0:
        stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        break;
    case 1:
        stream.resize(stream.size() - 1 - rng() % std::min<size_t>(stream.size() - 1, 8));
        break;
    case 2:
        stream.push_back(static_cast<uint8_t>(rng()));
        break;
    case 3:
        data.pop_back();
        break;
    default:
        data.push_back(0);
    }
}

Bytes Stream(uint8_t flags, uint8_t run, uint8_t escape, const Bytes& stage) {
    Bytes s = vel_encode::StreamHeader(flags, run, escape);
    s.insert(s.end(), stage.begin(), stage.end());
    return s;
}

// Streams of every combination of stages, from the encoder and built by hand.
std::vector<std::pair<Bytes, Bytes>> Cases() {
    std::vector<std::pair<Bytes, Bytes>> cases;
    const Bytes inputs[] = {ExecutableLike(9000, 1), Text(3000, 2), Bytes(5000, 0), Repeat(Random(200, 3), 4000),
                            Random(700, 4, 3)};
    for (const Bytes& data : inputs) {
        for (int level : {1, 5, 9})
            cases.emplace_back(vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(level)),
                               data);
        const uint8_t run = 0xFF;
        const uint8_t escape = 0xFE;
        const Bytes runs = vel_encode::RunLengthEncode(data.data(), data.size(), run, 3);
        const Bytes refs = vel_encode::BackRefEncode(data.data(), data.size(), escape, vel_encode::FlatPrices());
        const Bytes both = vel_encode::BackRefEncode(runs.data(), runs.size(), escape, vel_encode::FlatPrices());
        using namespace vel_format;
        cases.emplace_back(Stream(0, 0, 0, data), data);
        cases.emplace_back(Stream(kFlagRunLength, run, 0, runs), data);
        cases.emplace_back(Stream(kFlagBackRef, 0, escape, refs), data);
        cases.emplace_back(Stream(kFlagBackRef | kFlagRunLength, run, escape, both), data);
        const vel_encode::RankPlan plan =
            vel_encode::PlanRank(vel_encode::CountBytes(refs.data(), refs.size()), refs.back());
        cases.emplace_back(
            Stream(kFlagRankCode | kFlagBackRef, 0, escape, vel_encode::RankEncode(refs.data(), refs.size(), plan)),
            data);
    }
    return cases;
}

TEST(RestoresTo, AgreesWithTheDecompressorOnSoundStreams) {
    for (const auto& c : Cases()) {
        ASSERT_FALSE(c.first.empty());
        ASSERT_TRUE(WholeRestores(c.first, c.second));
        for (size_t piece : {256u, 300u, 4096u, 1u << 20}) {
            EXPECT_TRUE(vel_encode::RestoresTo(c.first.data(), c.first.size(), c.second.data(), c.second.size(), piece))
                << "piece " << piece << " flags " << int(c.first[0]) << " size " << c.second.size();
        }
    }
}

// Every byte changed, the stream cut short or lengthened, the data one byte
// longer or shorter: both checks give the same answer.
TEST(RestoresTo, AgreesWithTheDecompressorOnDamagedStreams) {
    std::mt19937 rng(5);
    size_t refused = 0;
    for (const auto& c : Cases()) {
        for (int round = 0; round < 60; ++round) {
            Bytes stream = c.first;
            Bytes data = c.second;
            Damage(round % 5, stream, data, rng);
            const bool whole = WholeRestores(stream, data);
            refused += whole ? 0 : 1;
            for (size_t piece : {256u, 1000u}) {
                ASSERT_EQ(vel_encode::RestoresTo(stream.data(), stream.size(), data.data(), data.size(), piece), whole)
                    << "round " << round << " piece " << piece << " flags " << int(stream[0]) << " size "
                    << data.size();
            }
        }
    }
    EXPECT_GT(refused, 0u);
}

// The stream handed in pieces of every size, the data in pieces ahead of
// what the stream so far can restore (a stream byte restores at most a few
// hundred bytes): the same answer as the whole check.
bool PiecesRestore(const Bytes& stream, const Bytes& data, std::mt19937& rng, size_t most) {
    vel_encode::PieceCheck check(data.size());
    size_t given = 0;
    size_t fed = 0;
    bool ok = true;
    while (fed < stream.size()) {
        const size_t s = std::min<size_t>(stream.size() - fed, 1 + rng() % most);
        while (given < std::min(data.size(), (fed + s) * 1024)) {
            const size_t d = std::min<size_t>(data.size() - given, 1 + rng() % (16 * most));
            check.Data(data.data() + given, d);
            given += d;
        }
        ok = check.Stream(stream.data() + fed, s) && ok;
        fed += s;
    }
    check.Data(data.data() + given, data.size() - given);
    return check.End() && ok;
}

TEST(PieceCheck, AgreesWithTheDecompressorPieceByPiece) {
    std::mt19937 rng(8);
    for (const auto& c : Cases())
        for (size_t most : {1u, 5u, 64u, 5000u})
            EXPECT_TRUE(PiecesRestore(c.first, c.second, rng, most))
                << "pieces up to " << most << " flags " << int(c.first[0]) << " size " << c.second.size();
    size_t refused = 0;
    for (const auto& c : Cases()) {
        for (int round = 0; round < 40; ++round) {
            Bytes stream = c.first;
            Bytes data = c.second;
            Damage(round % 4 == 3 ? 4 : round % 4, stream, data, rng);
            const bool whole = WholeRestores(stream, data);
            refused += whole ? 0 : 1;
            ASSERT_EQ(PiecesRestore(stream, data, rng, 1 + rng() % 3000), whole)
                << "round " << round << " flags " << int(stream[0]) << " size " << data.size();
        }
    }
    EXPECT_GT(refused, 0u);
}

} // namespace
