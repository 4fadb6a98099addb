/*
 * Checks CtDecompress and its back-reference stage CtBackRefExpand against hand-written streams
 * with exact bytes or refusal codes, then against streams built by EncodeStream and against
 * ReferenceRestore. The Decompress helper fills the destination with a sentinel first, so every
 * refusal can also be checked to have written nothing, and it captures reports so that none may
 * appear. The CtMem counters are read before and after a run to check that scratch areas are given
 * back. The last test also runs CtDecompressStream at several piece sizes over damaged streams,
 * comparing code and bytes with the reference.
 */
#include "archive/decompress.h"
#include "support/mem.h"
#include "tests/archive/log_capture.h"
#include "tests/archive/reference_restore.h"
#include "tests/archive/stream_encoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

using vel_test::Bytes;

namespace {

// Casts each int to a byte so cases can mix characters and hex values; values above 255 keep only
// their low eight bits.
Bytes B(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

// The destination starts filled with this byte; any byte that differs afterwards means the
// destination was written.
constexpr uint8_t kSentinel = 0xA5;

struct Outcome {
    int32_t result;
    int32_t code;
    std::string output; // the destination's first result bytes
    bool untouched;     // every destination byte still the sentinel
    std::string report;
};

Outcome Decompress(const Bytes& stream, int32_t capacity) {
    PayloadReports reports;
    // A capacity of zero or below gets an empty destination, passed as nullptr, while the capacity
    // itself is passed unchanged so negative values reach the refusal check; an empty stream is
    // likewise passed as nullptr.
    Bytes destination(static_cast<size_t>(capacity > 0 ? capacity : 0), kSentinel);
    Outcome run{};
    run.code = -1;
    run.result = CtDecompress(stream.empty() ? nullptr : stream.data(), static_cast<int32_t>(stream.size()),
                              destination.empty() ? nullptr : destination.data(), capacity, &run.code);
    // On a refusal nothing is copied, so output stays empty.
    if (run.result > 0)
        run.output.assign(destination.begin(), destination.begin() + run.result);
    run.untouched = true;
    for (uint8_t b : destination)
        run.untouched = run.untouched && b == kSentinel;
    run.report = reports.Only();
    return run;
}

struct StreamCase {
    const char* what;
    Bytes stream;
    int32_t capacity;
    std::string expected; // restored bytes when code is 0
    int32_t code;
};

// Header order in the cases: the flags byte, then the run escape R if 0x20 is set, then the
// back-reference escape E if 0x40 is set, then any rank-stage header; "R comes before E" shows
// this with R = 0x01 and E = 0x02.
TEST(Decompress, Streams) {
    // In the worked example the back-reference stage runs first: 'A','B', then E 2 4 copies four
    // bytes from two back, giving ABABAB with 0xFF 0x03 passing through; the run stage then turns
    // R 3 into three more copies of the last literal 'B', giving ABABABBBB, exactly capacity 9.
    const StreamCase cases[] = {
        {"no stage: plain copy", B({0x00, 'h', 'e', 'l', 'l', 'o'}), 16, "hello", 0},
        {"unknown flag bits are ignored", B({0x8F, 'h', 'i'}), 16, "hi", 0},
        {"plain copy of exactly the capacity", B({0x00, 'a', 'b', 'c'}), 3, "abc", 0},
        {"two stages, worked example", B({0x60, 0xFF, 0xFE, 'A', 'B', 0xFE, 0x02, 0x04, 0xFF, 0x03}), 9, "ABABABBBB",
         0},
        {"E E is one E", B({0x40, 0xFE, 0xFE, 0xFE}), 8, "\xFE", 0},
        {"distance 1 repeats the last byte", B({0x40, 0xFE, 'x', 0xFE, 0x01, 0x05}), 8, "xxxxxx", 0},
        {"length 0 appends nothing", B({0x40, 0xFE, 'x', 0xFE, 0x01, 0x00, 'y'}), 8, "xy", 0},
        {"E 3 0 appends nothing", B({0x40, 0xFE, 'a', 'b', 'c', 0xFE, 0x03, 0x00}), 8, "abc", 0},
        {"E 3 0 reaching too far, even for nothing", B({0x40, 0xFE, 'a', 0xFE, 0x03, 0x00}), 8, "", 61},
        {"distance 0 appends zero bytes", B({0x40, 0xFE, 'x', 0xFE, 0x00, 0x03}), 8, std::string("x\0\0\0", 4), 0},
        {"distance as far as produced", B({0x40, 0xFE, 'a', 'b', 0xFE, 0x02, 0x02}), 8, "abab", 0},
        {"distance beyond produced", B({0x40, 0xFE, 0xFE, 0x02, 0x01}), 8, "", 61},
        {"distance one beyond produced", B({0x40, 0xFE, 'a', 0xFE, 0x02, 0x01}), 8, "", 61},
        {"R R is one R", B({0x20, 0xFF, 0xFF, 0xFF}), 8, "\xFF", 0},
        {"R 0 writes nothing", B({0x20, 0xFF, 'a', 0xFF, 0x00, 'b'}), 8, "ab", 0},
        {"run before any literal repeats zeros", B({0x20, 0xFF, 0xFF, 0x04}), 8, std::string(4, '\0'), 0},
        {"run of the last literal", B({0x20, 0xFF, 'a', 0xFF, 0x02}), 8, "aaa", 0},
        {"a run keeps the last literal", B({0x20, 0xFF, 'a', 0xFF, 0x01, 0xFF, 0x01}), 8, "aaa", 0},
        {"a literal R becomes the last literal", B({0x20, 0x07, 0x07, 0x07, 0x07, 0x02}), 8, "\x07\x07\x07", 0},
        {"R = 0: 0 0 is a literal zero", B({0x20, 0x00, 0x00, 0x00}), 8, std::string(1, '\0'), 0},
        {"E = 0: 0 0 is a literal zero", B({0x40, 0x00, 0x00, 0x00}), 8, std::string(1, '\0'), 0},
        {"R comes before E", B({0x60, 0x01, 0x02, 'a', 0x02, 0x01, 0x03, 0x01, 0x01}), 8, "aaaa\x01", 0},
        {"rank stage then copy", B({0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}), 5, "abcab", 0},
        {"rank stage over capacity", B({0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}), 4, "", 25},
        {"rank stage four zeros", B({0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0x0F, 0x80}), 8, "", 21},
        {"rank stage short header", B({0x10, 0x12, 0x03}), 8, "", 22},
        {"rank stage value past the end", B({0x10, 0x08, 0x00, 0x01, 'x', 0x40}), 8, "", 24},
        {"rank stage past its table", B({0x10, 0x88, 0x08, 0x01, 'x', 0x40, 0x00, 0x00}), 8, "", 71},
        {"rank stage width 9", B({0x10, 0x90, 0x00, 0x01, 'x'}), 8, "", 72},
        {"only a flags byte", B({0x00}), 8, "", 0},
        {"only the header, two stages", B({0x60, 0xFF, 0xFE}), 8, "", 0},
        {"only the header, rank stage", B({0x70, 0xFF, 0xFE}), 8, "", 22},
        {"empty source", Bytes{}, 8, "", 70},
        {"run escape missing", B({0x20}), 8, "", 70},
        {"back-reference escape missing", B({0x60, 0xFF}), 8, "", 70},
        {"back-reference escape missing alone", B({0x40}), 8, "", 70},
        {"back reference: input ends on E", B({0x40, 0xFE, 'a', 0xFE}), 8, "", 73},
        {"back reference: input ends on E d", B({0x40, 0xFE, 'a', 0xFE, 0x01}), 8, "", 73},
        {"run: input ends on R", B({0x20, 0xFF, 'a', 0xFF}), 8, "", 73},
        {"run: past the capacity", B({0x20, 0xFF, 'a', 0xFF, 0x05}), 5, "", 75},
        {"run: exactly the capacity", B({0x20, 0xFF, 'a', 0xFF, 0x04}), 5, "aaaaa", 0},
        {"run: literal past the capacity", B({0x20, 0xFF, 'a', 'b', 'c'}), 2, "", 75},
        {"run: R R past the capacity", B({0x20, 0xFF, 'a', 0xFF, 0xFF}), 1, "", 75},
        {"run: overflow before truncation", B({0x20, 0xFF, 'a', 0xFF, 0x09, 0xFF}), 4, "", 75},
        {"copy past the capacity", B({0x00, 'a', 'b', 'c'}), 2, "", 76},
        {"copy of back references past the capacity", B({0x40, 0xFE, 'a', 0xFE, 0x01, 0x09}), 4, "", 76},
        {"negative capacity", B({0x00, 'a'}), -1, "", 78},
        {"scratch area beyond 32 bits", B({0x00, 'a'}), INT32_MAX - 255, "", 77},
    };
    for (const StreamCase& c : cases) {
        // The huge capacity is refused before anything is written: one byte of
        // destination is enough to check that.
        Outcome run = c.capacity > 1 << 20 ? Outcome{} : Decompress(c.stream, c.capacity);
        // Cases above 1 MiB skip the helper, which would allocate a destination of the full
        // capacity.
        if (c.capacity > 1 << 20) {
            PayloadReports reports;
            uint8_t one = kSentinel;
            run.result =
                CtDecompress(c.stream.data(), static_cast<int32_t>(c.stream.size()), &one, c.capacity, &run.code);
            // Here untouched covers only the single byte handed in.
            run.untouched = one == kSentinel;
            run.report = reports.Only();
        }
        EXPECT_EQ(run.code, c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(run.result, static_cast<int32_t>(c.expected.size())) << c.what;
            EXPECT_EQ(run.output, c.expected) << c.what;
            EXPECT_EQ(run.report, "") << c.what;
        } else {
            EXPECT_EQ(run.result, 0) << c.what;
            // A refusal must leave every destination byte as the sentinel.
            EXPECT_TRUE(run.untouched) << c.what << ": the destination was written";
            // The code is returned; the programs turn it into their text.
            EXPECT_EQ(run.report, "") << c.what;
        }
    }
}

// The back-reference stage writes into capacity + 256 bytes; one more byte is
// refused, as is a negative length or a source without bytes.
TEST(Decompress, BackReferenceAreaBound) {
    // Builds a stream restoring to capacity + 256 + extra bytes: one literal 'a', then distance-1
    // copies of at most 200 bytes; for capacity 10 and extra 0 that is 266 bytes as 1 + 200 + 65.
    // At 266 the code is 76, the same as a copy past the capacity; at 267 it is 74.
    for (int32_t extra : {0, 1}) {
        const int32_t capacity = 10;
        const int32_t produced = capacity + 256 + extra;
        Bytes stream = B({0x40, 0xFE, 'a'});
        // The count starts one lower because the literal 'a' is already produced.
        for (int32_t left = produced - 1; left > 0; left -= 200) {
            const int32_t k = left < 200 ? left : 200;
            stream.insert(stream.end(), {0xFE, 0x01, static_cast<uint8_t>(k)});
        }
        Outcome run = Decompress(stream, capacity);
        EXPECT_EQ(run.code, extra ? 74 : 76);
        EXPECT_TRUE(run.untouched);
    }
    PayloadReports reports;
    uint8_t out[4] = {};
    const uint8_t stream[] = {0x00, 'a'};
    int32_t code = 0;
    // A negative source length, a null source and a null destination each give 78, the same code
    // as a negative capacity.
    EXPECT_EQ(CtDecompress(stream, -1, out, 4, &code), 0);
    EXPECT_EQ(code, 78);
    EXPECT_EQ(CtDecompress(nullptr, 2, out, 4, &code), 0);
    EXPECT_EQ(code, 78);
    EXPECT_EQ(CtDecompress(stream, 2, nullptr, 4, &code), 0);
    EXPECT_EQ(code, 78);
    EXPECT_EQ(reports.Only(), "");
}

// Three runs end in success with all three stages, a rank-stage refusal at capacity 1, and a back
// reference reaching too far; afterwards the block count and byte total must be back where they
// started, so no path keeps a scratch area.
TEST(Decompress, ScratchAreasAreReleasedOnEveryPath) {
    const int32_t blocks = CtMem::BlockCount;
    const int32_t bytes = CtMem::TotalBytes;
    Decompress(B({0x70, 0xFF, 0xFE, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}), 100);
    Decompress(B({0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}), 1);
    Decompress(B({0x40, 0xFE, 0xFE, 0x02, 0x01}), 100);
    EXPECT_EQ(CtMem::BlockCount, blocks);
    EXPECT_EQ(CtMem::TotalBytes, bytes);
}

TEST(BackRefExpand, StageAlone) {
    const Bytes input = B({'A', 'B', 0xFE, 0x02, 0x04, 0xFF, 0x03});
    uint8_t out[16] = {};
    int32_t n = -1;
    // Arguments are the escape, the input and its length, the destination, the produced count and
    // the destination capacity; the stage alone does not treat 0xFF 0x03 as a run, so those two
    // bytes come through unchanged.
    CtBackRefExpand(0xFE, input.data(), static_cast<int32_t>(input.size()), out, &n, sizeof out);
    EXPECT_EQ(std::string(out, out + n), "ABABAB\xFF\x03");
    // A refusal here is thrown as CtCompressExcept rather than returned: distance 2 after one byte
    // gives code 61.
    try {
        const Bytes far = B({'A', 0xFE, 0x02, 0x01});
        CtBackRefExpand(0xFE, far.data(), 4, out, &n, sizeof out);
        FAIL() << "no exception";
    } catch (CtCompressExcept e) {
        EXPECT_EQ(e.code, 61);
    }
}

// Long repeats and literal stretches take the word-at-a-time paths; the
// result must equal a byte-by-byte expansion.
TEST(BackRefExpand, LongCopiesMatchByteByByte) {
    // The fixed seed makes every run build the same 200 inputs; each is compared with a string
    // built one byte at a time.
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        Bytes input;
        const uint8_t escape = static_cast<uint8_t>(random());
        int32_t produced = 0;
        std::string expected;
        for (int piece = 0; piece < 40; ++piece) {
            // The first piece is always a literal stretch, since nothing has been produced yet.
            if (random() % 2 || produced == 0) {
                int len = random() % 30;
                for (int i = 0; i < len; ++i) {
                    // About one literal in eight is the escape byte, written twice, since a
                    // doubled escape stands for one literal escape.
                    uint8_t b = static_cast<uint8_t>(random() % 8 == 0 ? escape : random());
                    input.push_back(b);
                    if (b == escape)
                        input.push_back(b);
                    expected.push_back(static_cast<char>(b));
                    ++produced;
                }
            } else {
                // Distances range from 0 to the smaller of produced and 255, so they never reach
                // past the output; a distance equal to the escape is skipped because escape escape
                // would read as a literal.
                uint8_t d = static_cast<uint8_t>(random() % (produced < 255 ? produced + 1 : 256));
                if (d == escape)
                    continue;
                uint8_t k = static_cast<uint8_t>(random());
                input.insert(input.end(), {escape, d, k});
                for (int i = 0; i < k; ++i)
                    expected.push_back(d == 0 ? '\0' : expected[expected.size() - d]);
                produced += k;
            }
        }
        // The 256 bytes past the expected size match the extra room the back-reference stage
        // writes into under CtDecompress.
        Bytes out(expected.size() + 256, 0);
        int32_t n = -1;
        CtBackRefExpand(escape, input.data(), static_cast<int32_t>(input.size()), out.data(), &n,
                        static_cast<int32_t>(out.size()));
        ASSERT_EQ(std::string(out.begin(), out.begin() + n), expected) << "round " << round;
    }
}

struct Shape {
    const char* name;
    Bytes data;
};

// The generator is seeded anew on every call, so each call returns shapes with identical bytes.
std::vector<Shape> Shapes() {
    std::mt19937 random(4242);
    std::vector<Shape> shapes;
    // make accepts any callable; its result is cast to a byte, keeping only the low eight bits.
    auto make = [&](const char* name, size_t size, auto byte) {
        Bytes d(size);
        for (size_t i = 0; i < size; ++i)
            d[i] = static_cast<uint8_t>(byte(i));
        shapes.push_back({name, d});
    };
    make("empty", 0, [](size_t) { return 0; });
    make("one byte", 1, [](size_t) { return 0xFF; });
    make("zeros", 3000, [](size_t) { return 0; });
    make("all 0xFF", 3000, [](size_t) { return 0xFF; });
    make("random", 5000, [&](size_t) { return random(); });
    // i cast to a byte cycles through 0 to 255 ten times.
    make("every byte value", 2560, [](size_t i) { return i; });
    make("text", 20000, [&](size_t) { return "the quick brown fox jumps over a lazy dog "[random() % 42]; });
    make("repeating phrase", 20000, [](size_t i) { return "install.exe\r\nInstall=Quenda\r\n"[i % 29]; });
    make("runs", 20000, [&](size_t i) { return (i / (1 + i % 7 * 40)) & 3; });
    make("sparse", 20000, [&](size_t) { return random() % 50 == 0 ? random() : 0; });
    return shapes;
}

TEST(Decompress, EncodedStreamsComeBackWithEveryStageSet) {
    for (const Shape& shape : Shapes()) {
        for (int flags : {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}) {
            const Bytes stream = vel_test::EncodeStream(shape.data, static_cast<uint8_t>(flags));
            // An empty stream from EncodeStream means that flag set was not produced for this
            // data.
            if (stream.empty())
                continue; // the stage set does not fit this data
            const int32_t size = static_cast<int32_t>(shape.data.size());
            Outcome run = Decompress(stream, size);
            EXPECT_EQ(run.code, 0) << shape.name << " flags " << flags;
            EXPECT_EQ(run.output, std::string(shape.data.begin(), shape.data.end()))
                << shape.name << " flags " << flags;
            // One byte less capacity must be refused without any write; the empty shape is
            // skipped, as capacity -1 would test a different refusal.
            if (size > 0) {
                Outcome tight = Decompress(stream, size - 1);
                EXPECT_EQ(tight.result, 0) << shape.name << " flags " << flags;
                EXPECT_TRUE(tight.untouched) << shape.name << " flags " << flags;
            }
        }
    }
}

// A sink that always accepts, appending each piece to the Bytes it is given.
int AppendPiece(void* object, const uint8_t* bytes, int32_t length) {
    static_cast<Bytes*>(object)->insert(static_cast<Bytes*>(object)->end(), bytes, bytes + length);
    return 1;
}

// Encoded streams of every shape and stage set, whole and with bytes flipped,
// cut or added, at capacities around the data's size: the engine whole and in
// pieces answers what the plain restorer answers, code and bytes. The damage
// reaches every stage's refusals and the order in which they are found.
TEST(Decompress, AgreesWithThePlainRestorer) {
    std::mt19937 random(77);
    for (const Shape& shape : Shapes()) {
        for (int flags : {0x10, 0x30, 0x50, 0x60, 0x70}) {
            const Bytes encoded = vel_test::EncodeStream(shape.data, static_cast<uint8_t>(flags));
            if (encoded.empty())
                continue;
            for (int round = 0; round < 16; ++round) {
                // Rounds cycle through four kinds by round % 4: 0 keeps the stream, 1 XORs one
                // byte with 1 to 255 so it always changes, 2 cuts 1 to size / 8 + 1 bytes off the
                // end, 3 inserts one random byte anywhere, the end included.
                Bytes stream = encoded;
                if (round % 4 == 1 && !stream.empty())
                    stream[random() % stream.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                if (round % 4 == 2 && stream.size() > 1)
                    stream.resize(stream.size() - 1 - random() % (stream.size() / 8 + 1));
                if (round % 4 == 3)
                    stream.insert(stream.begin() + static_cast<long>(random() % (stream.size() + 1)),
                                  static_cast<uint8_t>(random()));
                const int32_t size = static_cast<int32_t>(shape.data.size());
                // Rounds 0 to 7 use the exact size, rounds 8 to 15 shift it by -300 to 299, so a
                // 3000-byte shape gets 2700 to 3299; negative capacities are skipped.
                const int32_t capacity = round < 8 ? size : size + static_cast<int32_t>(random() % 600) - 300;
                if (capacity < 0)
                    continue;
                const vel_test::ReferenceResult expected =
                    vel_test::ReferenceRestore(stream.data(), static_cast<int32_t>(stream.size()), capacity);
                Outcome whole = Decompress(stream, capacity);
                const std::string what = std::string(shape.name) + " flags " + std::to_string(flags) + " round " +
                                         std::to_string(round) + " capacity " + std::to_string(capacity);
                // ASSERT ends the test at the first disagreement, keeping the failure output to
                // one case.
                ASSERT_EQ(whole.code, expected.code) << what;
                if (expected.code == 0) {
                    ASSERT_EQ(whole.output, std::string(expected.bytes.begin(), expected.bytes.end())) << what;
                }
                // Piece sizes on both sides of 256 and one above 4096 that is not a power of two.
                for (int32_t piece : {1, 3, 255, 256, 4099}) {
                    Bytes pieces;
                    int32_t code = -1;
                    CtDecompressStream(stream.data(), static_cast<int32_t>(stream.size()), capacity, AppendPiece,
                                       &pieces, &code, piece);
                    // The return value is ignored: the code, and on success the joined pieces,
                    // must equal what the reference gives.
                    ASSERT_EQ(code, expected.code) << what << " piece " << piece;
                    if (expected.code == 0) {
                        ASSERT_EQ(pieces, expected.bytes) << what << " piece " << piece;
                    }
                }
            }
        }
    }
}

} // namespace
