// The entry name rule: each refusal with its reason, the device names, and
// the names Windows takes for one file, found over payloads of any size.
#include "archive/entry_name.h"
#include "archive/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the string's full size, so an embedded NUL byte (the "a\0b" case) is checked as part of
// the name instead of ending it.
CtStatus Check(const std::string& name) {
    return CtCheckEntryName(name.data(), static_cast<int32_t>(name.size()));
}

// Sound names come first, then one group per refusal. Some rows also fix which refusal wins when a
// name breaks two rules. 64 escape bytes report the length before the control bytes, and "a\x1F."
// reports the control byte before the trailing dot. "..\\evil" reports the reserved backslash
// rather than the dots, and a lone blank counts as a trailing blank, not as empty. 63 bytes pass
// and 64 fail.
TEST(EntryName, EachRefusalWithItsReason) {
    struct Case {
        std::string name;
        CtStatus expect;
    } cases[] = {
        {"install.exe", kNameSound},
        {"caf\xE9.txt", kNameSound},
        {"c\x9Cur.dll", kNameSound}, // Windows-1252 letters above 127 are names too
        {" leading blank", kNameSound},
        {".hidden", kNameSound},
        {"a..b", kNameSound},
        {std::string(63, 'n'), kNameSound},
        {"", kNameEmpty},
        {".", kNameDotFolder},
        {"..", kNameDotFolder},
        {"...", kNameTrailingDotOrBlank},
        {" ", kNameTrailingDotOrBlank},
        {". .", kNameTrailingDotOrBlank},
        {"install.exe.", kNameTrailingDotOrBlank},
        {"install.exe ", kNameTrailingDotOrBlank},
        {std::string(64, 'n'), kNameTooLong},
        {std::string(64, '\x1B'), kNameTooLong},
        {"a\x1B]0;t\x07", kNameControl},
        {"a\tb", kNameControl},
        {std::string("a\0b", 3), kNameControl},
        {"a\x7F", kNameControl},
        {"a\x1F.", kNameControl},
        {"a\\b", kNameReserved},
        {"a/b", kNameReserved},
        {"C:x", kNameReserved},
        {"file:ads", kNameReserved},
        {"..\\evil", kNameReserved},
        {"a\"b.exe", kNameReserved},
        {"a<b", kNameReserved},
        {"a>b", kNameReserved},
        {"a|b", kNameReserved},
        {"a?b", kNameReserved},
        {"a*b", kNameReserved},
        {"NUL", kNameDevice},
        {"nul.txt", kNameDevice},
        {"aux.txt", kNameDevice},
        {"COM1", kNameDevice},
        {"CON", kNameDevice},
        {"LPT1.log", kNameDevice},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(c.name), c.expect) << c.name;
        // Also holds every status used here to a text of its own, not the generic "unknown
        // status".
        EXPECT_STRNE(CtStatusText(c.expect), "unknown status");
    }
    // A null pointer with a positive length and a negative length with a real buffer are both
    // treated as an empty name.
    EXPECT_EQ(CtCheckEntryName(nullptr, 3), kNameEmpty);
    EXPECT_EQ(CtCheckEntryName("abc", -1), kNameEmpty);
    // Only the length is read for a name past the capacity.
    EXPECT_EQ(CtCheckEntryName("short buffer", 1000), kNameTooLong);
}

// CtIsDeviceName returns 1 or 0. The table shows that letter case is ignored, and so is everything
// from the first dot, even after a blank ("nul .txt"). COM and LPT need one digit from 1 to 9 or
// one of the listed bytes above 127, while COM0, LPT10 and a bare COM are not devices. The stem
// must be the whole part before the dot, so "anul", "a.nul", "nul_" and "CONSOLE" are not devices.
TEST(EntryName, DeviceNamesInAnyCaseWithAnyExtension) {
    struct Case {
        const char* name;
        int device;
    } cases[] = {
        {"con", 1},        {"Prn", 1},       {"aUx", 1},           {"NUL", 1},     {"nul.txt", 1},
        {"NUL.tar.gz", 1}, {"nul .txt", 1},  {"com1", 1},          {"COM9", 1},    {"lpt5.log", 1},
        {"COM\xB9", 1},    {"lpt\xB2.x", 1}, {"LPT\xB3", 1},       {"conin$", 1},  {"CONOUT$.txt", 1},
        {"COM0", 0},       {"LPT10", 0},     {"COM", 0},           {"CONSOLE", 0}, {"nul_", 0},
        {"anul", 0},       {"a.nul", 0},     {"auxiliary.txt", 0}, {"COM\xB4", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtIsDeviceName(c.name, static_cast<int32_t>(std::string(c.name).size())), c.device) << c.name;
        // Every device name must also be refused by the full check with the device reason, with no
        // earlier rule catching it first.
        if (c.device) {
            EXPECT_EQ(Check(c.name), kNameDevice) << c.name;
        }
    }
}

// CtEntryNameKey writes the name folded to capitals, bytes above 127 included, with trailing dots
// and blanks cut. It ends the key with a NUL and returns its length. A name made only of dots keys
// to "" with length 0, and a 63-byte name, the longest sound one, fits a buffer of
// kEntryNameCapacity.
TEST(EntryName, KeyIsTheFileWindowsWrites) {
    struct Case {
        std::string name;
        std::string key;
    } cases[] = {
        {"install.exe", "INSTALL.EXE"},
        {"Install.EXE. . ", "INSTALL.EXE"},
        {"caf\xE9 \xE0\xFE\xF7\xFF\x9A\x9C\x9E\xDF\xB5", "CAF\xC9 \xC0\xDE\xF7\x9F\x8A\x8C\x8E\xDF\xB5"},
        {"...", ""},
        {std::string(63, 'a'), std::string(63, 'A')},
    };
    for (const Case& c : cases) {
        char key[vel_format::kEntryNameCapacity];
        int32_t n = CtEntryNameKey(c.name.data(), static_cast<int32_t>(c.name.size()), key, sizeof key);
        EXPECT_EQ(std::string(key), c.key) << c.name;
        EXPECT_EQ(n, static_cast<int32_t>(c.key.size()));
    }
    // Four bytes cannot hold "ABCD" and its NUL, so the call returns -1 and still leaves an empty
    // string in the buffer.
    char small[4];
    EXPECT_EQ(CtEntryNameKey("abcd", 4, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

// sameAs[i] is the index of the earliest entry whose key equals entry i's key. It is -1 when entry
// i is the first with its key or is refused on its own.
struct RepeatCase {
    std::vector<std::string> names;
    std::vector<int32_t> sameAs;
};

TEST(EntryNameKeys, RepeatsPointAtTheFirstEntryOfTheirName) {
    const std::string longA(64, 'a');
    const RepeatCase cases[] = {
        {{"install.exe", "install.exe."}, {-1, 0}},
        {{"install.exe", "install.exe "}, {-1, 0}},
        {{"a.txt", "b.txt", "a.txt"}, {-1, -1, 0}},
        {{"Caf\xE9", "CAF\xC9", "caf\xE9", "cafe"}, {-1, 0, 0, -1}},
        {{"\x9C", "\x8C", "\xFF", "\x9F", "\xDF", "SS"}, {-1, 0, -1, 2, -1, -1}},
        // Names past the capacity are refused on their own, not as repeats.
        {{longA, longA}, {-1, -1}},
        {{"x"}, {-1}},
    };
    for (const RepeatCase& c : cases) {
        const int32_t n = static_cast<int32_t>(c.names.size());
        // CtNameKeys is used in a fixed order: size it, check IsReady, Set every index, then call
        // FindRepeats.
        CtNameKeys keys(n);
        ASSERT_TRUE(keys.IsReady());
        for (int32_t i = 0; i < n; ++i)
            keys.Set(i, c.names[i].data(), static_cast<int32_t>(c.names[i].size()));
        // Starting every slot at 99 proves that FindRepeats writes each slot, -1 included.
        std::vector<int32_t> sameAs(c.names.size(), 99);
        int32_t first = 99;
        int32_t expectCount = 0;
        int32_t expectFirst = -1;
        // The expected return is the number of repeats, and the expected first is the lowest
        // repeat index, or -1 when there is none.
        for (int32_t i = 0; i < n; ++i)
            if (c.sameAs[i] >= 0) {
                ++expectCount;
                if (expectFirst < 0)
                    expectFirst = i;
            }
        EXPECT_EQ(keys.FindRepeats(sameAs.data(), &first), expectCount) << c.names[0];
        EXPECT_EQ(sameAs, c.sameAs) << c.names[0];
        EXPECT_EQ(first, expectFirst) << c.names[0];
    }
    // With no entries, FindRepeats accepts a null array, returns 0 and still resets first to -1.
    CtNameKeys none(0);
    int32_t first = 7;
    EXPECT_EQ(none.FindRepeats(nullptr, &first), 0);
    EXPECT_EQ(first, -1);
}

// A payload of 20,000 entries, with repeats far apart and in reverse order of
// their first entries.
TEST(EntryNameKeys, WholePayloadOfTwentyThousandNames) {
    constexpr int32_t kNames = 20000;
    std::vector<std::string> names;
    for (int32_t i = 0; i < kNames; ++i)
        names.push_back("file" + std::to_string(i) + ".dat");
    // Keys to the same file as entry 7 once it is folded to capitals and its trailing dot is cut.
    // The only repeat therefore sits at the very end and points far back.
    names[kNames - 1] = "FILE7.DAT.";
    names[kNames - 2] = "File19998.Dat"; // its own name in other letters
    CtNameKeys keys(kNames);
    ASSERT_TRUE(keys.IsReady());
    for (int32_t i = 0; i < kNames; ++i)
        keys.Set(i, names[i].data(), static_cast<int32_t>(names[i].size()));
    std::vector<int32_t> sameAs(kNames);
    int32_t first = -1;
    EXPECT_EQ(keys.FindRepeats(sameAs.data(), &first), 1);
    EXPECT_EQ(first, kNames - 1);
    EXPECT_EQ(sameAs[kNames - 1], 7);
    // The original name of entry 19998 was replaced, so this name in other letters occurs only
    // once and is no repeat.
    EXPECT_EQ(sameAs[kNames - 2], -1);
    // ASSERT stops at the first wrong slot instead of reporting up to 19,999 failures.
    for (int32_t i = 0; i < kNames - 1; ++i)
        ASSERT_EQ(sameAs[i], -1) << i;
}

} // namespace
