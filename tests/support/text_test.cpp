/*
 * Tests the text helpers: length, append and bounded copy of C strings, unsigned division that
 * throws CtExceptionDiv0, number-to-text conversion, a small formatter with its own width and
 * capacity rules, field placement, exact and case-folding search, key lookup, the fold table and
 * escaping of control bytes. Most tests run a table of cases over a buffer filled beforehand with
 * 'Z', so a byte written by a refused call or past the terminator shows up. The null pointers
 * tried here all give 0 or an empty result.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextLength, NullAndEmpty) {
    EXPECT_EQ(TextLength(nullptr), 0);
    EXPECT_EQ(TextLength(""), 0);
    EXPECT_EQ(TextLength("abc"), 3);
}

// The call returns the new length. A null on either side returns 0 and leaves the buffer as it
// was.
TEST(TextAppend, AppendsAndRefusesNull) {
    char buf[16] = "ab";
    EXPECT_EQ(TextAppend(buf, "cd"), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(TextAppend(nullptr, "x"), 0);
    EXPECT_EQ(TextAppend(buf, nullptr), 0);
    EXPECT_STREQ(buf, "abcd");
}

// The capacity includes the terminator: 4 copies "abc", 1 only the terminator. The result is the
// length copied.
TEST(TextCopy, CapacityAndPosition) {
    struct Case {
        const char* source;
        int capacity;
        int start; // -1: no position pointer
        const char* expect;
        int result;
    } cases[] = {
        {"abcdef", 4, -1, "abc", 3},
        {"abcdef", 1, -1, "", 0},
        {"abcdef", 10, -1, "abcdef", 6},
        {"", 10, -1, "", 0},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(TextCopy(buf, c.source, c.capacity), c.result) << c.source << " " << c.capacity;
        EXPECT_STREQ(buf, c.expect);
    }
}

// With a position pointer, the copy starts at *pos. The result and pos both become the new end,
// here 2 + 2 = 4.
TEST(TextCopy, RunningPositionAppends) {
    char buf[10] = "ab";
    int32_t pos = 2;
    EXPECT_EQ(TextCopy(buf, "cd", 10, &pos), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(pos, 4);
}

// The capacity counts from the buffer's start, not from pos. With pos 5 and capacity 6, one byte
// is left, just enough for the terminator, so "abcdef" ends at "abcde" and 5 comes back.
TEST(TextCopy, CapacityCountsFromTheStart) {
    char buf[8] = "abcdef";
    int32_t pos = 5; // capacity - 1: only the terminator fits
    EXPECT_EQ(TextCopy(buf, "xyz", 6, &pos), 5);
    EXPECT_STREQ(buf, "abcde");

    // At or past the capacity, or capacity 0: nothing at all is written.
    for (int32_t start : {6, 7, 100, -1}) {
        char guard[8] = "abcdef";
        int32_t p = start;
        EXPECT_EQ(TextCopy(guard, "xyz", 6, &p), 0);
        EXPECT_STREQ(guard, "abcdef");
        EXPECT_EQ(p, start);
    }
    char zero[4] = "abc";
    EXPECT_EQ(TextCopy(zero, "x", 0), 0);
    EXPECT_STREQ(zero, "abc");
    EXPECT_EQ(TextCopy(nullptr, "x", 4), 0);
    EXPECT_EQ(TextCopy(zero, nullptr, 4), 0);
}

// The sentinels 1234 and 5678 show that both outputs are written. Worked case: 3 * 0x2AAAAAAA =
// 0x7FFFFFFE, so 0x80000000 / 3 leaves remainder 2.
TEST(DivideUnsigned, QuotientAndRemainder) {
    struct Case {
        uint32_t value, divisor, q, r;
    } cases[] = {
        {0, 7, 0, 0},
        {7, 7, 1, 0},
        {100, 7, 14, 2},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
        {0xFFFFFFFFu, 16, 0x0FFFFFFFu, 15},
        {0x80000000u, 3, 0x2AAAAAAAu, 2},
    };
    for (const Case& c : cases) {
        uint32_t q = 1234, r = 5678;
        DivideUnsigned(c.value, c.divisor, &q, &r);
        EXPECT_EQ(q, c.q) << c.value << "/" << c.divisor;
        EXPECT_EQ(r, c.r) << c.value << "/" << c.divisor;
    }
}

// The throw comes before either output is touched.
TEST(DivideUnsigned, ZeroDivisorThrowsBeforeWriting) {
    uint32_t q = 11, r = 22;
    EXPECT_THROW(DivideUnsigned(5, 0, &q, &r), CtExceptionDiv0);
    EXPECT_EQ(q, 11u);
    EXPECT_EQ(r, 22u);
}

// Digits come out in capitals. A base outside the accepted range, negatives included, returns null
// without writing. Base 0 throws CtExceptionDiv0 instead of being refused. Worked case: 35 = 1*27
// + 0*9 + 2*3 + 2 gives "1022" in base 3.
TEST(NumberToText, BasesAndLimits) {
    struct Case {
        uint32_t value;
        int32_t base;
        const char* expect; // null: refused
    } cases[] = {
        {0, 10, "0"},
        {4294967295u, 16, "FFFFFFFF"},
        {4294967295u, 10, "4294967295"},
        {4294967295u, 2, "11111111111111111111111111111111"},
        {255, 16, "FF"},
        {10, 16, "A"},
        {35, 3, "1022"},
        {12345, 10, "12345"},
        {5, 17, nullptr},
        {5, 1, nullptr},
        {5, -1, nullptr},
        {5, -16, nullptr},
    };
    for (const Case& c : cases) {
        char buf[40];
        std::memset(buf, 'Z', sizeof buf);
        buf[39] = 0;
        char* r = NumberToText(c.value, buf, c.base);
        if (c.expect) {
            ASSERT_EQ(r, buf);
            EXPECT_STREQ(buf, c.expect);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(buf[0], 'Z') << "refused base " << c.base << " wrote";
        }
    }
    char buf[8];
    EXPECT_THROW(NumberToText(5, buf, 0), CtExceptionDiv0);
}

struct FormatCase {
    int capacity;
    const char* format;
    uint32_t a, b;
    const char* expect;
};

// Every case also checks that the count equals strlen and stays below capacity, so the output is
// always terminated inside the capacity.
std::string Format(const FormatCase& c) {
    char buf[256];
    std::memset(buf, 'Z', sizeof buf);
    int n = TextFormat(buf, c.capacity, c.format, c.a, c.b);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << c.format;
    EXPECT_LT(n, c.capacity) << c.format;
    return buf;
}

// Cases to note: a width also cuts a number ("%3d" of 12345 gives "123"); %x and %X both give
// capitals; %d prints the argument unsigned; %% prints nothing; 'l' and '-' end a conversion and
// the characters after them are printed as plain text; a trailing "%" or "%05" prints nothing; a
// width has no effect on %c.
TEST(TextFormat, Conversions) {
    const FormatCase cases[] = {
        {64, "%d", 42, 0, "42"},
        {64, "%05d", 42, 0, "00042"},
        {64, "%3d", 12345, 0, "123"},
        {64, "%x", 255, 0, "FF"},
        {64, "%X", 0xABCDEF, 0, "ABCDEF"},
        {64, "%d", 0xFFFFFFFFu, 0, "4294967295"},
        {64, "%c%d", 65, 7, "A7"},
        {64, "%%", 0, 0, ""},
        {64, "%ld", 5, 0, "d"},
        {64, "%-5s", 0, 0, "5s"},
        {64, "%5d", 42, 0, "   42"},
        {64, "%.4x", 0x1F, 0, "001F"},
        {64, "%f%d", 9, 0, "d"}, // "%" after "f" is no digit: it ends the conversion
        {64, "abc%", 0, 0, "abc"},
        {64, "abc%05", 0, 0, "abc"},
        {64, "%5c|", 66, 0, "B|"},
        {64, "%0d", 7, 0, "7"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Format(c), c.expect) << c.format;
    // "f" is skipped inside a conversion, so the digits around it form width 23.
    EXPECT_EQ(Format({64, "%2F3d", 5, 0, ""}), std::string(22, ' ') + "5");
    // Capital U and D convert like u and d, and the count excludes the terminator.
    char buf[32];
    EXPECT_EQ(TextFormat(buf, sizeof buf, "%u|%U|%D", 1u, 2u, 3u), 5);
    EXPECT_STREQ(buf, "1|2|3");
}

// With a dot after a width, "%5.3d" of 7 gives 52 zeros and then the digit, 53 characters. Compare
// "%.4x", with no width before the dot, which pads to 4.
TEST(TextFormat, WidthWithDotMeansFiftyThree) {
    char buf[128];
    int n = TextFormat(buf, sizeof buf, "%5.3d", 7u);
    EXPECT_EQ(n, 53);
    EXPECT_EQ(std::string(buf), std::string(52, '0') + "7");
}

// A %s width pads on the left with blanks and a smaller width cuts the string. A null string
// prints nothing.
TEST(TextFormat, Strings) {
    char buf[64];
    EXPECT_EQ(TextFormat(buf, sizeof buf, "<%s>", "abc"), 5);
    EXPECT_STREQ(buf, "<abc>");
    EXPECT_EQ(TextFormat(buf, sizeof buf, "<%5s>", "abc"), 7);
    EXPECT_STREQ(buf, "<  abc>");
    EXPECT_EQ(TextFormat(buf, sizeof buf, "<%2s>", "abc"), 4);
    EXPECT_STREQ(buf, "<ab>");
    EXPECT_EQ(TextFormat(buf, sizeof buf, "<%s>", static_cast<const char*>(nullptr)), 2);
    EXPECT_STREQ(buf, "<>");
    EXPECT_EQ(TextFormat(buf, sizeof buf, "Morvane Informatique. Quenda %s", "1.0a"), 33);
    EXPECT_STREQ(buf, "Morvane Informatique. Quenda 1.0a");
}

// Plain text and %c may fill every byte but the terminator's. A %d field is written only when it
// ends one byte earlier, and otherwise is dropped whole: "abcdefg" plus "5" is 8 characters and
// fits, plus "55" is 9 and does not. Once a field is refused, nothing after it is written, as "%d
// after" shows. Huge widths are refused whether or not they wrap 32 bits.
TEST(TextFormat, CapacityLimits) {
    const FormatCase cases[] = {
        {1, "abc", 0, 0, ""},
        {10, "abcdefgh%d", 5, 0, "abcdefgh"}, // the field would leave no room
        {10, "abcdefgh5", 0, 0, "abcdefgh5"}, // plain text may fill all 9
        {10, "abcdefgh%c", 'Z', 0, "abcdefghZ"},
        {10, "abcdefghi%c", 'Z', 0, "abcdefghi"},
        {10, "abcdefg%d", 5, 0, "abcdefg5"},
        {10, "abcdefg%d", 55, 0, "abcdefg"}, // never part of a field
        {10, "%d after", 123456789, 0, ""},
        {10, "ab%4294967295d", 1, 0, "ab"}, // width wraps 32 bits: still refused
        {10, "ab%99999999999d", 1, 0, "ab"},
        {10, "ab%4294967297d", 1, 0, "ab"}, // 2^32 + 1 must not wrap round to width 1
        {10, "ab%42949672960000000001d", 1, 0, "ab"},
        {4, "abcdef", 0, 0, "abc"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Format(c), c.expect) << c.format << " cap " << c.capacity;
}

// Capacity 0 writes not even a terminator.
TEST(TextFormat, ZeroCapacityWritesNothing) {
    char buf[4] = "xyz";
    EXPECT_EQ(TextFormat(buf, 0, "abc"), 0);
    EXPECT_STREQ(buf, "xyz");
}

// The high bytes in the message pass through unchanged, and the count still equals the written
// length.
TEST(TextFormat, ErrorMessage) {
    char buf[128];
    const char* fmt = "Erreur en d\xE9\x63ompr\xE9ssion code %d";
    int n = TextFormat(buf, sizeof buf, fmt, 21u);
    EXPECT_STREQ(buf, "Erreur en d\xE9\x63ompr\xE9ssion code 21");
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
}

// A field fits only if it ends below end; 3 + 4 = 7 reaches end and is refused without moving cur.
// Width 3 with '0' pads "x" on the left to "00x". A width of 0xFFFFFFFF is refused rather than
// wrapping.
TEST(TextPutField, FitsOnlyBelowTheLastByte) {
    char buf[8] = {};
    char* cur = buf;
    const char* end = buf + 7;
    EXPECT_EQ(TextPutField(&cur, end, "abc", ' ', 0), 1);
    EXPECT_EQ(cur, buf + 3);
    EXPECT_EQ(TextPutField(&cur, end, "abcd", ' ', 0), 0); // 3 + 4 is not below 7
    EXPECT_EQ(cur, buf + 3);
    EXPECT_EQ(TextPutField(&cur, end, "x", '0', 3), 1);
    EXPECT_EQ(std::string(buf, 6), "abc00x");
    EXPECT_EQ(TextPutField(&cur, end, "x", '0', 0xFFFFFFFFu), 0);
}

// Compares the first n bytes by case and returns 1 or 0. With n = 0 it always matches. A shorter
// text fails where its terminator meets the pattern.
TEST(TextStartsWith, ExactComparison) {
    EXPECT_EQ(TextStartsWith(9, "AutoInst_setup.exe", "AutoInst_"), 1);
    EXPECT_EQ(TextStartsWith(9, "autoinst_setup.exe", "AutoInst_"), 0);
    EXPECT_EQ(TextStartsWith(0, "a", "b"), 1);
    EXPECT_EQ(TextStartsWith(9, "Auto", "AutoInst_"), 0); // differs at its terminator
}

// The result is the 1-based position of the first match, or 0 for none: folded, ".exe" starts at
// index 5 of "SETUP.EXE", giving 6. An empty pattern matches at 1. Exact mode 1 compares raw
// bytes, and mode 0 maps both sides through kTextFoldTable. A nonzero length searches only that
// many characters of the text.
TEST(TextSearch, Table) {
    struct Case {
        const char* text;
        const char* pattern;
        int exact;
        int length;
        int expect;
    } cases[] = {
        {"SETUP.EXE", ".exe", 0, 0, 6},
        {"SETUP.EXE", ".exe", 1, 0, 0},
        {"x", "", 0, 0, 1},
        {"", "", 1, 0, 1},
        {"ab", "abc", 0, 0, 0},
        {"abcabc", "cab", 1, 0, 3},
        {"abcabc", "abc", 1, 0, 1},
        {"setup.zep", ".ZEP", 0, 0, 6},
        {"a\x82z", "AEZ", 0, 0, 1}, // code page 437 e-acute folds to E
        {"a\xE9z", "AEZ", 0, 0, 0}, // the ANSI e-acute is not folded
        {"\x80", "\x87", 0, 0, 1},  // both fold to C
        {"\x91", "\x92", 0, 0, 0},  // ae and AE stay themselves
        {"abcdef", "def", 1, 5, 0}, // the length bounds the search
        {"abcdef", "cde", 1, 5, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSearch(c.text, c.pattern, c.exact, c.length), c.expect) << c.text << "/" << c.pattern;
}

// A nonzero length carries the search across embedded zero bytes, finding the key at index 6,
// result 7; length 0 stops at the first zero.
TEST(TextSearch, RunsOverZeroBytesWithinLength) {
    const char block[] = "ab\0cd\0Install=X";
    EXPECT_EQ(TextSearch(block, "INSTALL=", 0, sizeof block - 1), 7);
    EXPECT_EQ(TextSearch(block, "INSTALL=", 0, 0), 0); // stops at the first zero
}

TEST(TextSearch, LongPatternsCompareCorrectly) {
    // 300-character patterns: a match and a near-miss in the last character.
    std::string pattern(300, 'a');
    // The pattern starts after 50 'b's, so the match is at position 51. A pattern that differs
    // only in its last character must give 0, even against 600 'a's.
    std::string text = std::string(50, 'b') + pattern + "c";
    EXPECT_EQ(TextSearch(text.c_str(), pattern.c_str(), 1, 0), 51);
    std::string miss = pattern;
    miss.back() = 'z';
    EXPECT_EQ(TextSearch(text.c_str(), miss.c_str(), 1, 0), 0);
    std::string all(600, 'a');
    EXPECT_EQ(TextSearch(all.c_str(), miss.c_str(), 0, 0), 0);
}

// Returns a pointer just past the match, null when there is none, and the text itself for an empty
// pattern.
TEST(TextAfter, PointsBehindTheMatch) {
    const char* text = "Install=Demo";
    EXPECT_STREQ(TextAfter(text, "install=", 0, 0), "Demo");
    EXPECT_EQ(TextAfter(text, "install=", 1, 0), nullptr);
    EXPECT_EQ(TextAfter(text, "", 1, 0), text);
}

// The key carries its own CR LF, so a key at the very start of the text is missed. The lookup
// ignores case. The value ends at a line end and is cut to capacity - 1 characters. A missing key
// gives an empty string. The return is the length written.
TEST(TextKeyValue, Table) {
    const char* info = "\r\nDWCL=123\r\nDWCH=45";
    struct Case {
        const char* text;
        const char* key;
        int capacity;
        const char* expect;
    } cases[] = {
        {info, "\r\nDWCL=", 16, "123"},  {info, "\r\nDWCH=", 16, "45"},
        {info, "\r\nNOPE=", 16, ""},     {info, "\r\nDWCL=", 3, "12"},
        {info, "\r\nDWCL=", 1, ""},      {"x\r\ndwcl=77\n", "\r\nDWCL=", 16, "77"},
        {"DWCL=5", "\r\nDWCL=", 16, ""}, {"a\r\nDWCL=12345678901234567890", "\r\nDWCL=", 16, "123456789012345"},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'Z', sizeof out);
        int n = TextKeyValue(c.text, 0, c.key, out, c.capacity);
        EXPECT_STREQ(out, c.expect) << c.key << " cap " << c.capacity;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)));
    }
}

TEST(FoldTable, ExactlyTheListedFolds) {
    // Everything maps to itself except a-z and the listed code page 437 letters.
    const char* folds = "CUEAAAACEEEIIIAAE\x91\x92OOOUUYOUC\x9C\x9D\x9E\x9F"
                        "AIOUNN";
    // Letters a to z move up by 32 to capitals, codes 128 to 165 take their value from folds, and
    // every other code maps to itself.
    for (int c = 0; c < 256; ++c) {
        unsigned char expect = static_cast<unsigned char>(c);
        if (c >= 'a' && c <= 'z')
            expect = static_cast<unsigned char>(c - 32);
        else if (c >= 128 && c <= 165)
            expect = static_cast<unsigned char>(folds[c - 128]);
        EXPECT_EQ(kTextFoldTable[c], expect) << "code " << c;
    }
}

// Each escaped byte becomes four characters, \xNN, in capital hex. An explicit length covers
// embedded zeros; -1 runs to the terminator. An escape is written only whole: "ab" plus 4
// characters plus the terminator needs capacity 7, so 6 keeps only "ab". Plain text is cut at
// capacity - 1. The return is the length written, and a null output gives 0.
TEST(TextEscapeControls, ControlsAndC1AsHexLettersRaw) {
    struct Case {
        const char* text;
        int length;
        int capacity;
        const char* expect;
    } cases[] = {
        {"plain caf\xE9 \\ path", -1, 64, "plain caf\xE9 \\ path"},
        // A terminal title sequence and a screen clear lose their effect.
        {"a\x1B]0;t\x07\x1B[2J", -1, 64, "a\\x1B]0;t\\x07\\x1B[2J"},
        // Windows-1252's letters and signs in 128..159 (€ œ Ÿ) stay; its bytes for C1 controls do not.
        {"\x7F\x80\x9C\x9F\xA0\xFF", -1, 64, "\\x7F\x80\x9C\x9F\xA0\xFF"},
        {"\x81\x8D\x8F\x90\x9D", -1, 64, "\\x81\\x8D\\x8F\\x90\\x9D"},
        {"a\0b", 3, 64, "a\\x00b"},
        {"tab\there", -1, 64, "tab\\x09here"},
        // An escape that does not fit is left out whole.
        {"ab\x1B", -1, 6, "ab"},
        {"ab\x1B", -1, 7, "ab\\x1B"},
        {"abc", -1, 3, "ab"},
        {"", -1, 4, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, 'Z', sizeof out);
        int n = TextEscapeControls(out, c.capacity, c.text, c.length);
        EXPECT_STREQ(out, c.expect) << c.text;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)));
    }
    EXPECT_EQ(TextEscapeControls(nullptr, 8, "a"), 0);
}

} // namespace
