// The streaming path against CtDecompress: the same bytes and failure codes
// for the golden seeds at every piece size, memory that does not grow with
// the data, a sink that stops, and entries restored piece by piece.
#include "archive/archive.h"
#include "archive/decompress.h"
#include "support/mem.h"
#include "tests/archive/golden_seeds.h"
#include "tests/archive/log_capture.h"
#include "tests/archive/stream_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using vel_test::Bytes;
using vel_test::MakeContainer;
using vel_test::TestEntry;

namespace {

namespace fs = std::filesystem;

// Collects what the sink is handed during one streamed restore, so a test can compare the joined
// bytes, the largest piece and the peak memory against its expectations; nothing resets it, so
// each restore needs a fresh Pieces.
struct Pieces {
    Bytes bytes;
    int32_t largest = 0;
    int32_t calls = 0;
    // The default of -1 never matches, since the counter starts at 0 and only grows.
    int32_t stopAt = -1;    // the call that answers 0
    int32_t mostMemory = 0; // CtMem::TotalBytes seen while receiving
};

// Sink in the callback shape that CtDecompressStream and CtEntryRead take: it returns 1 to accept
// a piece and 0 to stop.
int Receive(void* object, const uint8_t* bytes, int32_t length) {
    Pieces* p = static_cast<Pieces*>(object);
    // The counter is incremented after the comparison, so stopAt = 2 lets calls 0 and 1 through
    // and refuses the third call, whose bytes are not kept; afterwards calls is 3, as the sink
    // test expects.
    if (p->calls++ == p->stopAt)
        return 0;
    p->bytes.insert(p->bytes.end(), bytes, bytes + length);
    if (length > p->largest)
        p->largest = length;
    // The peak is sampled only at sink calls, so it shows the memory held while pieces are being
    // delivered, not any short peak between calls.
    if (CtMem::TotalBytes > p->mostMemory)
        p->mostMemory = CtMem::TotalBytes;
    return 1;
}

struct Restored {
    int32_t code = -1;
    int32_t result = -1;
    Bytes bytes;
    std::string report;
};

// Restores through CtDecompress into a buffer one byte larger than capacity, so the buffer has a
// data pointer even at capacity 0; only the first result bytes are kept, which is none when the
// result is 0.
Restored Whole(const Bytes& stream, int32_t capacity) {
    PayloadReports reports;
    Restored r;
    Bytes out(static_cast<size_t>(capacity) + 1);
    r.result = CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(), capacity, &r.code);
    r.bytes.assign(out.begin(), out.begin() + r.result);
    r.report = reports.Only();
    return r;
}

// The same outcome gathered from the streaming path: the bytes are whatever the sink accepted, and
// the report is captured the same way, so the two paths can be compared field by field.
Restored Streamed(const Bytes& stream, int32_t capacity, int32_t piece, Pieces* pieces) {
    PayloadReports reports;
    Restored r;
    r.result = CtDecompressStream(stream.data(), static_cast<int32_t>(stream.size()), capacity, Receive, pieces,
                                  &r.code, piece);
    r.bytes = pieces->bytes;
    r.report = reports.Only();
    return r;
}

// Seeds named ok-* restore, bad-NN-* are refused with code NN: by both paths,
// with the same bytes and the same report, whatever the piece size.
TEST(DecompressStream, GoldenSeedsAgreeWithCtDecompressAtEveryPieceSize) {
    size_t seeds = 0;
    // Every file in the decompress folder of the corpus is visited; names for which GoldenSeedCode
    // gives a negative code are skipped.
    for (const auto& item : fs::directory_iterator(fs::path(VEL_FUZZ_CORPUS) / "decompress")) {
        const std::string name = item.path().filename().string();
        const int32_t expected = GoldenSeedCode(name);
        if (expected < 0)
            continue;
        const Bytes seed = ReadSeed(item.path());
        ASSERT_GE(seed.size(), 2u);
        // The first two seed bytes give the capacity, low byte first, with only six bits of the
        // second: bytes 0x10, 0x42 give 0x10 | 0x02 << 8 = 528, so capacities stay within 0 to
        // 16383; the remaining bytes are the stream.
        const int32_t capacity = seed[0] | (seed[1] & 0x3F) << 8;
        const Bytes stream(seed.begin() + 2, seed.end());
        const Restored whole = Whole(stream, capacity);
        // The whole-buffer restore must already give the code the name promises before the
        // streamed path is compared with it.
        ASSERT_EQ(whole.code, expected) << name;
        for (int32_t piece : {1, 2, 3, 7, 64, 255, 256, 4096, kStreamPieceBytes}) {
            Pieces pieces;
            const Restored streamed = Streamed(stream, capacity, piece, &pieces);
            EXPECT_EQ(streamed.code, whole.code) << name << " piece " << piece;
            EXPECT_EQ(streamed.report, whole.report) << name << " piece " << piece;
            // Pieces may be shorter than asked for but never longer.
            EXPECT_LE(pieces.largest, piece) << name;
            // Bytes and result are compared only on success; on a refusal the code and report must
            // agree, whatever bytes the sink took before it.
            if (expected == 0) {
                EXPECT_EQ(streamed.result, whole.result) << name << " piece " << piece;
                EXPECT_EQ(streamed.bytes, whole.bytes) << name << " piece " << piece;
            }
        }
        ++seeds;
    }
    // Guards against a missing or nearly empty corpus folder, which would let the loop pass
    // without checking anything.
    EXPECT_GT(seeds, 20u);
}

// Large data of every shape, through every stage combination: the same bytes,
// in pieces of the size asked for, with the same few blocks whatever the size.
TEST(DecompressStream, LargeDataInPiecesWithBoundedMemory) {
    std::mt19937 random(9);
    // One MiB in sixteen 64 KiB zones cycling through four shapes chosen by (i >> 16) % 4: a
    // repeating 16-character text, bytes that are zero two times in three, a value that steps by 7
    // every 300 bytes, and random bytes; i = 70000 gives 70000 >> 16 = 1, the mostly-zero zone.
    Bytes data(1u << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        const size_t zone = (i >> 16) % 4;
        data[i] = zone == 0   ? static_cast<uint8_t>("Install=Quenda\r\n"[i % 16])
                  : zone == 1 ? static_cast<uint8_t>(random() % 3 ? 0 : random())
                  : zone == 2 ? static_cast<uint8_t>((i / 300) * 7)
                              : static_cast<uint8_t>(random());
    }
    // All eight combinations of the bits 0x10, 0x20 and 0x40.
    for (int flags : {0x70, 0x50, 0x30, 0x60, 0x40, 0x20, 0x10, 0x00}) {
        const Bytes stream = vel_test::EncodeStream(data, static_cast<uint8_t>(flags));
        ASSERT_FALSE(stream.empty()) << flags;
        for (int32_t piece : {kStreamPieceBytes, 1000}) {
            Pieces pieces;
            const int32_t before = CtMem::TotalBytes;
            const Restored r = Streamed(stream, static_cast<int32_t>(data.size()), piece, &pieces);
            EXPECT_EQ(r.code, 0) << flags;
            EXPECT_EQ(r.result, static_cast<int32_t>(data.size())) << flags;
            EXPECT_TRUE(r.bytes == data) << flags;
            // The largest piece must reach the size asked for, not merely stay below it.
            EXPECT_EQ(pieces.largest, piece) << flags;
            // Growth over the starting memory is bounded by the piece size, not the data size: for
            // pieces of 1000 at most 3 * 1000 + 1024 = 4024 bytes, against 1048576 bytes of
            // output.
            EXPECT_LE(pieces.mostMemory - before, 3 * piece + 1024) << flags;
            // Everything taken during the restore is given back once the call returns.
            EXPECT_EQ(CtMem::TotalBytes, before) << flags;
        }
    }
}

// 100000 bytes in pieces of 1000 with the third sink call refusing: two pieces are taken, so the
// result is 2000, the sink was called 3 times, and stopping shows up as a code, not as a report.
TEST(DecompressStream, SinkThatStopsEndsTheRestoringWithoutAReport) {
    const Bytes data(100000, 'q');
    const Bytes stream = vel_test::EncodeStream(data, 0x70);
    Pieces pieces;
    pieces.stopAt = 2;
    const Restored r = Streamed(stream, static_cast<int32_t>(data.size()), 1000, &pieces);
    EXPECT_EQ(r.code, kCodeSinkStopped);
    EXPECT_EQ(r.result, 2000);
    EXPECT_EQ(pieces.calls, 3);
    EXPECT_EQ(r.report, "");
}

// Each refusal happens before the sink is called: a null sink, a piece size of 0 and a negative
// capacity give kCodeBadArgument, and capacity INT32_MAX - 255 gives kCodeNoScratch, since
// capacity + 256 would be 2^31, past int32_t; three of the calls leave the piece size to its
// default.
TEST(DecompressStream, RefusedArguments) {
    const Bytes stream = {0x00, 'a'};
    Pieces pieces;
    int32_t code = -1;
    PayloadReports reports;
    EXPECT_EQ(CtDecompressStream(stream.data(), 2, 1, nullptr, &pieces, &code), 0);
    EXPECT_EQ(code, kCodeBadArgument);
    EXPECT_EQ(CtDecompressStream(stream.data(), 2, 1, Receive, &pieces, &code, 0), 0);
    EXPECT_EQ(code, kCodeBadArgument);
    EXPECT_EQ(CtDecompressStream(stream.data(), 2, -1, Receive, &pieces, &code), 0);
    EXPECT_EQ(code, kCodeBadArgument);
    EXPECT_EQ(CtDecompressStream(stream.data(), 2, INT32_MAX - 255, Receive, &pieces, &code), 0);
    EXPECT_EQ(code, kCodeNoScratch);
    EXPECT_EQ(pieces.calls, 0);
}

// Entries of every method: the bytes ReadData gives, in pieces.
TEST(DecompressStream, EntriesOfEveryMethod) {
    // 200000 bytes whose first 100 of every 251 cycle through 'a' to 'g' while the rest are i * 31
    // cut to a byte, mixing repeats with noise.
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 251 < 100 ? 'a' + i % 7 : i * 31);
    // Flags 0x40 with escape 0xFE, literals 'a' and 'b', then a back reference of distance 5 when
    // only 2 bytes exist, which is refused with kCodeBackRefTooFar.
    const Bytes bad = {0x40, 0xFE, 'a', 'b', 0xFE, 0x05, 0x01};
    // The record declares 9 bytes of method 2, and what is stored is then replaced with the
    // crafted stream.
    TestEntry refused{"refused.bin", "", Bytes(9, 0), 2};
    refused.stored = bad;
    // A plain-copy stream of the 5 bytes "short", stored for an entry that declares 10 bytes of
    // method 3.
    const Bytes shortStream = {0x00, 's', 'h', 'o', 'r', 't'};
    TestEntry shortEntry{"short.bin", "", Bytes(10, 0), 3};
    shortEntry.stored = shortStream;
    const Bytes container = MakeContainer({{"plain.bin", "i0", data, 0},
                                           {"inverted.bin", "i1", data, 1},
                                           {"packed.bin", "i2", data, 2},
                                           {"packed-inverted.bin", "i3", data, 3},
                                           refused,
                                           shortEntry});
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    // Indices 0 to 3 are the sound entries, one per method; each must give back the whole data in
    // pieces of 4096.
    for (int32_t index = 0; index < 4; ++index) {
        Pieces pieces;
        char name[64] = {};
        char info[128] = {};
        CtEntryRead read;
        read.name = name;
        read.nameCapacity = sizeof name;
        read.info = info;
        read.infoCapacity = sizeof info;
        read.sink = Receive;
        read.object = &pieces;
        read.pieceBytes = 4096;
        // ReadEntry returns 1 when the entry is found, even when its data is then refused, as the
        // later blocks show; the verdict on the data is in read.outcome.
        ASSERT_EQ(archive.ReadEntry(index, &read), 1) << index;
        const int32_t size = read.dataSize;
        const CtDataOutcome& outcome = read.outcome;
        EXPECT_EQ(std::string(info), "i" + std::to_string(index)) << name;
        EXPECT_EQ(size, static_cast<int32_t>(data.size())) << name;
        EXPECT_TRUE(pieces.bytes == data) << name;
        EXPECT_EQ(pieces.largest, 4096) << name;
        EXPECT_EQ(outcome.produced, size) << name;
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(outcome.Restored(), 1) << name;
    }
    {
        PayloadReports reports;
        Pieces pieces;
        CtEntryRead read;
        read.sink = Receive;
        read.object = &pieces;
        read.pieceBytes = 1;
        // With pieces of one byte the refusal comes back only as a status, never as a report.
        EXPECT_EQ(archive.ReadEntry(4, &read), 1);
        const CtDataOutcome& outcome = read.outcome;
        EXPECT_EQ(outcome.status, kCodeBackRefTooFar);
        EXPECT_EQ(outcome.Restored(), 0);
        EXPECT_EQ(reports.Only(), "");
    }
    {
        // Ends after 5 of its 10 bytes without a fault.
        Pieces pieces;
        // No name, info or piece size is set here, so the CtEntryRead defaults apply.
        CtEntryRead read;
        read.sink = Receive;
        read.object = &pieces;
        EXPECT_EQ(archive.ReadEntry(5, &read), 1);
        const CtDataOutcome& outcome = read.outcome;
        EXPECT_EQ(read.dataSize, 10);
        EXPECT_EQ(outcome.status, 0);
        // The stored bytes end after 5 restored ones: produced is 5, the status stays 0, and
        // Restored() is 0 because 5 is short of the declared 10.
        EXPECT_EQ(outcome.produced, 5);
        EXPECT_EQ(outcome.Restored(), 0);
        EXPECT_EQ(pieces.bytes, Bytes({'s', 'h', 'o', 'r', 't'}));
    }
}

// Table-driven checks of StreamData on a single record whose data-size field at offset 20 is
// overwritten, so the six stored bytes and the declared size can disagree.
TEST(DecompressStream, PlainEntriesShortStoredStoppedAndUnknownMethod) {
    const struct {
        const char* what;
        int32_t method;
        int32_t dataSize; // written over the record's field
        int32_t stopAt;
        int result;
        int32_t produced;
        int32_t code;
        int restored;
    } cases[] = {
        {"stored bytes beyond the data size are not handed out", 1, 4, -1, 1, 4, 0, 1},
        {"stored bytes short of the data size", 0, 9, -1, 1, 6, 0, 0},
        {"negative data size", 0, -1, -1, 1, 0, 0, 0},
        {"sink stops", 1, 6, 1, 1, 2, kCodeSinkStopped, 0},
        {"method above 3", 7, 6, -1, 0, 0, kStatusUnknownMethod, 0},
    };
    const uint8_t kData[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    for (const auto& c : cases) {
        Bytes record = vel_test::MakeRecord({"n", "", Bytes(kData, kData + 6), c.method});
        vel_test::PutInt32(record, 20, c.dataSize); // not part of the checkword
        CtArchiveEntry entry(record.data());
        Pieces pieces;
        pieces.stopAt = c.stopAt;
        CtDataOutcome outcome;
        // Pieces are 2 bytes: in the sink-stops case stopAt 1 lets 'a','b' through and refuses the
        // next piece, so produced is 2 with kCodeSinkStopped while StreamData still returns 1;
        // only method 7 makes it return 0.
        EXPECT_EQ(entry.StreamData(Receive, &pieces, &outcome, 2), c.result) << c.what;
        EXPECT_EQ(outcome.produced, c.produced) << c.what;
        EXPECT_EQ(outcome.status, c.code) << c.what;
        EXPECT_EQ(outcome.Restored(), c.restored) << c.what;
        // Whatever was handed out must be the first produced bytes of kData, so a declared size of
        // 4 yields "abcd" and a negative one yields nothing.
        EXPECT_EQ(pieces.bytes, Bytes(kData, kData + c.produced)) << c.what;
    }
}

} // namespace
