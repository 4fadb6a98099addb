/*
 * Checks the rank decoder (CtRankDecode and the stepwise CtRankDecoder) against fixed cases,
 * against Reference, a bit-by-bit reading in this file, against round trips through RankEncode,
 * and against the plain ReferenceRankDecode on long inputs. The input is a header with widths w0
 * and w1 in the nibbles of byte 0, w2 in byte 1 and a count in byte 2, followed by count symbol
 * bytes and the coded bits. Each code is a run of 0 bits that picks one of four classes, ended by
 * a 1 bit, followed by the class's width of value bits. The rank is the class base plus the value,
 * and it indexes the symbols. Refusals are thrown and compared as "#code" text.
 */
#include "archive/decompress.h"
#include "archive/rank_decode.h"
#include "tests/archive/reference_restore.h"
#include "tests/archive/stream_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using vel_test::Bytes;

namespace {

// Builds bytes from small integers, then appends the characters of tail unchanged.
Bytes B(std::initializer_list<int> values, const std::string& tail = "") {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<uint8_t>(v));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
// Returns a's bytes followed by b's; a is taken by value, so the caller's vector is untouched.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Outcome of one decode: the bytes, or "#code" for a refusal.
std::string Decode(const Bytes& input, int32_t capacity) {
    // The buffer is one byte longer than the capacity, so it is never empty, even at capacity 0.
    Bytes out(static_cast<size_t>(capacity) + 1, 0);
    try {
        // A refusal arrives as a thrown CtCompressExcept whose code becomes "#code"; on success, n
        // bytes were written.
        int32_t n = CtRankDecode(input.data(), static_cast<int32_t>(input.size()), out.data(), capacity);
        return std::string(out.begin(), out.begin() + n);
    } catch (CtCompressExcept e) {
        return "#" + std::to_string(e.code);
    }
}

// The bit-by-bit reading, written from the format's rules alone; the table
// decoder must agree with it on any input.
std::string Reference(const Bytes& input, int32_t capacity) {
    const int32_t length = static_cast<int32_t>(input.size());
    if (length < 3)
        return "#22";
    // A count byte of 0 stands for a full table of 256 symbols.
    const int32_t count = input[2] == 0 ? 256 : input[2];
    if (length < count + 3)
        return "#22";
    // The class widths are the high and low nibbles of byte 0, all of byte 1, and a fixed 8 for
    // the last class. A width above 8 is refused before any coded bit is read.
    int widths[4] = {input[0] >> 4, input[0] & 15, input[1], 8};
    for (int w : widths)
        if (w > 8)
            return "#72";
    // Table slots past count stay zero, so a rank below 256 but past count decodes to byte 0.
    uint8_t symbols[256] = {};
    for (int i = 0; i < count; ++i)
        symbols[i] = input[3 + i];
    const uint8_t* coded = input.data() + count + 3;
    const int32_t codedLength = length - count - 3;
    int32_t byte = 0;
    int bit = 0;
    std::string out;
    for (;;) {
        // Data that ends exactly between two codes is a normal end.
        if (byte == codedLength)
            return out;
        int k = 0, base = 0;
        for (;;) {
            int b = (coded[byte] >> (7 - bit)) & 1;
            if (!b) {
                // Each zero skips a whole class, so the base is the sum of 2 to the power of each
                // skipped class's width. With widths 1, 2, 3 and 8, class 2 starts at rank 2 + 4 =
                // 6.
                base += 1 << widths[k];
                // A fourth zero is the end marker, allowed only in the last byte, and any bits
                // after it are ignored.
                if (++k == 4)
                    return byte == codedLength - 1 ? out : "#21";
            }
            if (++bit == 8) {
                bit = 0;
                // Running out of data inside the prefix, even right after its closing 1, ends
                // decoding without a symbol for that code, even when the class width is 0.
                if (++byte == codedLength)
                    return out;
            }
            if (b)
                break;
        }
        int w = widths[k];
        // Value bits that would spill past the last byte are refused; bits that stay within the
        // last byte are fine.
        if (bit + w > 8 && byte + 1 >= codedLength)
            return "#24";
        // Widths are at most 8 and bit is at most 7, so the value lies within this byte and the
        // next. A missing next byte reads as 0 and is not used.
        uint32_t pair = uint32_t(coded[byte]) << 8 | (byte + 1 < codedLength ? coded[byte + 1] : 0);
        // Example: at bit 4 with width 3, the value is bits 4 to 6 of this byte, so the pair is
        // shifted right by 16 - 4 - 3 = 9.
        uint32_t value = (pair >> (16 - bit - w)) & ((1u << w) - 1);
        bit += w;
        byte += bit / 8;
        bit %= 8;
        uint32_t rank = base + value;
        // The checks run in a fixed order (past the end, then past the table, then capacity), and
        // the cases below pin that order.
        if (rank >= 256)
            return "#71";
        // The output counts as full only when another symbol must be written, so data that decodes
        // to exactly capacity bytes passes.
        if (static_cast<int32_t>(out.size()) == capacity)
            return "#25";
        out.push_back(static_cast<char>(symbols[rank]));
    }
}

// Any width of 8 or more gives all eight bits.
TEST(LowBitMask, LowestBitsUpToAByte) {
    const std::pair<uint32_t, int> cases[] = {{0, 0x00}, {1, 0x01}, {3, 0x07},  {7, 0x7F},
                                              {8, 0xFF}, {9, 0xFF}, {255, 0xFF}};
    for (auto [width, mask] : cases)
        EXPECT_EQ(LowBitMask(width), mask) << width;
}

struct RankCase {
    const char* what;
    Bytes input;
    int32_t capacity;
    std::string expected; // bytes, or "#code"
};

// abcd has widths 1, 2 and 3, so its classes start at ranks 0, 2, 6 and 14, with four symbols. ag
// has widths 0, 1 and 2, so its classes start at 0, 1, 3 and 7, with seven symbols. full has a
// count byte of 0 and 256 symbols, where rank r holds 255 - r.
TEST(RankDecode, Cases) {
    const Bytes abcd = B({0x12, 0x03, 0x04}, "abcd");
    const Bytes ag = B({0x01, 0x02, 0x07}, "ABCDEFG");
    Bytes full = B({0x88, 0x08, 0x00});
    for (int i = 0; i < 256; ++i)
        full.push_back(static_cast<uint8_t>(255 - i));
    // In the worked example, 0xB4 0xB0 are the bits 10 11 0100 10 11 0000. These decode as a
    // (class 0, value 0), b (class 0, value 1), c (prefix 01, value 00, rank 2), a and b again,
    // and then four zeros in the last byte end the data.
    const RankCase cases[] = {
        {"worked example", Cat(abcd, B({0xB4, 0xB0})), 10, "abcab"},
        {"exactly the capacity", Cat(abcd, B({0xB4, 0xB0})), 5, "abcab"},
        {"one byte over the capacity", Cat(abcd, B({0xB4, 0xB0})), 4, "#25"},
        {"zero capacity", Cat(abcd, B({0xB4, 0xB0})), 0, "#25"},
        {"four zeros before the last byte", Cat(abcd, B({0x0F, 0x80})), 10, "#21"},
        {"four zeros in the only byte", Cat(abcd, B({0x0F})), 10, ""},
        {"zeros ending the last byte", Cat(abcd, B({0xB4, 0x80})), 10, "abca"},
        {"value across two bytes", Cat(ag, B({0xF3, 0x80})), 10, "AAAAG"},
        {"prefix on the last bit gives nothing", Cat(ag, B({0xFF})), 10, "AAAAAAA"},
        {"eighth code in the next byte", Cat(ag, B({0xFF, 0x00})), 10, "AAAAAAAA"},
        {"rank past the table gives zero", Cat(ag, B({0x88, 0x00})), 10, std::string("A\0", 2)},
        {"header only", ag, 10, ""},
        {"one byte short of the header", Bytes(ag.begin(), ag.end() - 1), 10, "#22"},
        {"two bytes", B({0x01, 0x02}), 10, "#22"},
        {"empty", Bytes{}, 10, "#22"},
        {"count 0: 256 entries, header only", full, 10, ""},
        {"count 0: one short", Bytes(full.begin(), full.end() - 1), 10, "#22"},
        // 0x88: class 0 has 8 value bits; 1 00000101 then zeros is rank 5.
        {"count 0: rank 5", Cat(full, B({0x82, 0x80})), 10, std::string(1, char(250))},
        {"value bits past the last byte", Cat(B({0x08, 0x00, 0x01}, "x"), B({0x40})), 10, "#24"},
        {"width 0 code, then zeros", Cat(B({0x08, 0x00, 0x01}, "x"), B({0x80})), 10, "x"},
        {"value ending on the last bit", Cat(B({0x30, 0x00, 0x01}, "x"), B({0x81, 0x00})), 10, std::string("x\0", 2)},
        {"rank 256", Cat(B({0x88, 0x08, 0x01}, "x"), B({0x40, 0x00, 0x00})), 10, "#71"},
        {"rank 258 by class 3", Cat(B({0x00, 0x00, 0x01}, "x"), B({0x1F, 0xF0, 0x00})), 10, "#71"},
        {"past the end before past the table", Cat(B({0x88, 0x08, 0x01}, "x"), B({0x40})), 10, "#24"},
        {"past the table before the capacity", Cat(B({0x88, 0x08, 0x01}, "x"), B({0x40, 0x00, 0x00})), 0, "#71"},
        {"w0 of 9", B({0x90, 0x00, 0x01}, "x"), 10, "#72"},
        {"w1 of 15", B({0x0F, 0x00, 0x01}, "x"), 10, "#72"},
        {"w2 of 9", B({0x00, 0x09, 0x01}, "x"), 10, "#72"},
        {"short header before widths", B({0xFF, 0xFF}), 10, "#22"},
    };
    for (const RankCase& c : cases) {
        // Each case must hold for both the table decoder and the bit-by-bit Reference, so every
        // expectation is checked twice.
        EXPECT_EQ(Decode(c.input, c.capacity), c.expected) << c.what;
        EXPECT_EQ(Reference(c.input, c.capacity), c.expected) << c.what << " (reference)";
    }
}

TEST(RankDecode, NextSymbolStepsThroughTheWorkedExample) {
    const Bytes input = B({0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0});
    CtRankDecoder decoder;
    decoder.SetUp(input.data(), static_cast<int32_t>(input.size()));
    // headerLength is the 3 header bytes plus 4 symbols. widths[3] is the fixed 8, masks hold the
    // low bits of each width, and symbols[4], past count, is 0.
    EXPECT_EQ(decoder.headerLength, 7);
    EXPECT_EQ(decoder.widths[0], 1);
    EXPECT_EQ(decoder.widths[1], 2);
    EXPECT_EQ(decoder.widths[2], 3);
    EXPECT_EQ(decoder.widths[3], 8);
    EXPECT_EQ(decoder.masks[2], 0x07);
    EXPECT_EQ(decoder.masks[3], 0xFF);
    EXPECT_EQ(decoder.symbols[4], 0);
    EXPECT_EQ(decoder.coded, input.data() + 7);
    EXPECT_EQ(decoder.codedLength, 2);
    std::string out;
    uint8_t s = 0;
    // NextSymbol returns false at the end marker, and the read positions stay where it stopped.
    while (decoder.NextSymbol(&s))
        out.push_back(static_cast<char>(s));
    EXPECT_EQ(out, "abcab");
    // The third code ends exactly at the byte boundary; the fifth leaves the
    // reader at bit 4 of the last byte.
    EXPECT_EQ(decoder.bytePosition, 1);
    EXPECT_EQ(decoder.bitPosition, 4);
}

// Random headers and coded bits, well-formed or not: the table decoder and its
// fast bulk path give exactly what the bit-by-bit reading gives.
TEST(RankDecode, AgreesWithTheBitByBitReading) {
    // A fixed seed lets a failing round number reproduce.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes input;
        // Widths from 0 to 8 are valid; every 97th round puts 9 to 11 in w2 to reach the width
        // refusal.
        const int w0 = random() % 9, w1 = random() % 9, w2 = random() % 9;
        input.push_back(static_cast<uint8_t>(w0 << 4 | w1));
        input.push_back(static_cast<uint8_t>(round % 97 == 0 ? 9 + random() % 3 : w2));
        const int count = 1 + random() % 256;
        // count & 0xFF turns 256 into the 0 that stands for it.
        input.push_back(static_cast<uint8_t>(count & 0xFF));
        for (int i = 0; i < count; ++i)
            input.push_back(static_cast<uint8_t>(random()));
        // From 0 to 63 coded bytes, so empty coded data is also drawn.
        const int coded = random() % 64;
        // Mostly dense ones so that long streams run before four zeros occur.
        const int density = random() % 4;
        for (int i = 0; i < coded; ++i) {
            uint8_t b = static_cast<uint8_t>(random());
            if (density)
                b |= static_cast<uint8_t>(random() & random() & 0x88) ^ 0x88;
            input.push_back(b);
        }
        // Capacities from 0 to 299 fall below, at and above the decoded length.
        const int32_t capacity = static_cast<int32_t>(random() % 300);
        ASSERT_EQ(Decode(input, capacity), Reference(input, capacity)) << "round " << round;
    }
}

// RankEncode output must decode to the data at exactly its size, and one byte less must be refused
// as full.
TEST(RankDecode, EncodedDataComesBack) {
    std::mt19937 random(7);
    for (int shape = 0; shape < 6; ++shape) {
        for (size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 4097u}) {
            Bytes data(size);
            for (uint8_t& b : data) {
                switch (shape) {
                case 0:
                    b = 0;
                    break;
                case 1:
                    b = static_cast<uint8_t>(random());
                    break;
                case 2:
                    b = static_cast<uint8_t>("etaoin shrdlu"[random() % 13]);
                    break;
                case 3:
                    b = static_cast<uint8_t>(random() % 3 == 0 ? random() : 'e');
                    break;
                case 4:
                    b = static_cast<uint8_t>(random() % 2);
                    break;
                default:
                    b = static_cast<uint8_t>(random() % 40 + 100);
                    break;
                }
            }
            const Bytes stream = vel_test::RankEncode(data);
            const std::string expected(data.begin(), data.end());
            EXPECT_EQ(Decode(stream, static_cast<int32_t>(size)), expected) << shape << "/" << size;
            // With size 0 there is no smaller capacity to try.
            if (size > 0) {
                EXPECT_EQ(Decode(stream, static_cast<int32_t>(size) - 1), "#25") << shape << "/" << size;
            }
        }
    }
}

// Long coded data, where the decoder runs a second chain of lookups ahead of
// the first: every shape of codes (widths from the data's spread of bytes),
// whole and with a bit flipped (a code out of step, four zeros, a rank past
// the table) at several places, at capacities around the size, decode as the
// plain restorer does.
TEST(RankDecode, LongDataAgreesWithThePlainRestorer) {
    std::mt19937 random(31);
    // The five shapes are text-like bytes, random bytes, mostly one byte, two values, and bytes
    // with few set bits. Each holds 60000 to 68999 bytes, so the encoder picks different class
    // widths for each.
    for (int shape = 0; shape < 5; ++shape) {
        Bytes data(60000 + random() % 9000);
        for (uint8_t& b : data) {
            switch (shape) {
            case 0:
                b = static_cast<uint8_t>("the quick brown fox jumps over a lazy dog "[random() % 42]);
                break;
            case 1:
                b = static_cast<uint8_t>(random());
                break;
            case 2:
                b = static_cast<uint8_t>(random() % 7 == 0 ? random() : 'e');
                break;
            case 3:
                b = static_cast<uint8_t>(random() % 2);
                break;
            default:
                b = static_cast<uint8_t>(random() & random() & random());
                break;
            }
        }
        const Bytes stream = vel_test::RankEncode(data);
        const int32_t size = static_cast<int32_t>(data.size());
        for (int round = 0; round < 6; ++round) {
            Bytes input = stream;
            // Round 0 leaves the stream whole; rounds 1 to 5 flip one bit near the round's sixth
            // of the stream, up to 99 bytes earlier.
            if (round > 0)
                input[input.size() / 6 * static_cast<size_t>(round) - random() % 100] ^=
                    static_cast<uint8_t>(1 << (random() % 8));
            // size - 5000 stays positive because size is at least 60000.
            for (int32_t capacity : {size, size - 1, size - 5000, size + 300}) {
                const vel_test::ReferenceResult expected =
                    vel_test::ReferenceRankDecode(input.data(), static_cast<int32_t>(input.size()), capacity);
                // The plain restorer's result is turned into the same text as Decode's: the bytes,
                // or "#code" when the code is nonzero.
                const std::string plain = expected.code ? "#" + std::to_string(expected.code)
                                                        : std::string(expected.bytes.begin(), expected.bytes.end());
                ASSERT_EQ(Decode(input, capacity), plain)
                    << "shape " << shape << " round " << round << " capacity " << capacity;
            }
        }
    }
}

} // namespace
