/*
 * Tests the launcher's sequence helpers one decision at a time: which entry names count as
 * pre-installation programs or descriptions, how the Install value is read, what a scan of a whole
 * payload keeps, when a command line confirms by itself, which entry names may be written, how
 * start paths and commands are built or refused, and what the whole-payload check rejects and with
 * which report. Each payload is built from a TestEntry list by BuildPayload and read back through
 * CtArchive. Reports are taken from the payload log channel with CaptureChannel, so each expected
 * text is exactly what the launcher logs.
 */
#include "launcher/sequence.h"

#include "archive/archive.h"
#include "test_entries.h"
#include "support/log.h"
#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds what one ScanPayload call leaves behind: the chosen pre-installation name, the Install
// value, and its return value, which these tests treat as the number of entries walked.
struct Scan {
    std::string preInstall;
    std::string install;
    int seen;
};

// Builds the payload, runs ScanPayload into fixed-capacity buffers and turns them into strings;
// the buffers are read as C strings, and the empty-result cases show ScanPayload leaves them
// terminated even when nothing is found.
Scan ScanOf(const std::vector<TestEntry>& entries) {
    std::string payload = BuildPayload(entries);
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char pre[kPreInstallNameCapacity];
    char value[kInstallValueCapacity];
    int seen = ScanPayload(archive, pre, value);
    return {pre, value, seen};
}

} // namespace

TEST(EntryKinds, PreInstallationNames) {
    struct Case {
        const char* name;
        int pre;
    } cases[] = {
        {"AutoInst_setup.exe", 1},     {"AutoInst_Setup.EXE", 1},
        {"AutoInst_setup.exe.old", 1}, {"autoinst_setup.exe", 0},
        {"AutoInst_setup.ex", 0},      {"AutoInst_", 0},
        {"AutoInst.exe", 0},           {"XAutoInst_a.exe", 0},
        {"AutoInst_.exe", 1},          {"", 0},
    };
    // The "AutoInst_" prefix must open the name in exact case, while ".exe" may come anywhere
    // after it and in any case, as "AutoInst_setup.exe.old" and "AutoInst_Setup.EXE" show;
    // "AutoInst_.exe" passes with nothing between the two parts.
    for (const Case& c : cases)
        EXPECT_EQ(IsPreInstallName(c.name), c.pre) << c.name;
}

TEST(EntryKinds, DescriptionNames) {
    // ".zep" is matched in any case and anywhere in the name, not only at its end.
    EXPECT_TRUE(IsDescriptionName("setup.zep"));
    EXPECT_TRUE(IsDescriptionName("SETUP.ZEP"));
    EXPECT_TRUE(IsDescriptionName("a.zep.txt"));
    EXPECT_FALSE(IsDescriptionName("setup.zp"));
    EXPECT_FALSE(IsDescriptionName(""));
    // One name can be both kinds at once, so callers cannot treat the two checks as exclusive.
    EXPECT_TRUE(IsPreInstallName("AutoInst_x.exe.zep") && IsDescriptionName("AutoInst_x.exe.zep"));
}

TEST(InstallValue, KeyAndValueRules) {
    struct Case {
        std::string data;
        const char* value;
    } cases[] = {
        {"[Setup]\r\nInstall=Product X\r\nOther=1", "Product X"},
        {"INSTALL=Product", "Product"},
        {"install=Product", "Product"},
        {"xxInstall=Mid line", "Mid line"},                 // anywhere, not only at a line start
        {"Install=Product\tX", "Product"},                  // TAB ends the value
        {"Install=Caf\xE9 cr\xE8me\n", "Caf\xE9 cr\xE8me"}, // bytes 128..255 belong to it
        {"Install=\r\nInstall=Second", ""},                 // first match only
        {"Install=", ""},
        {"Instal=Product", ""},
        {std::string("Install=A\0B", 11), "A"},
    };
    // The key is matched in any case and anywhere in the data; the value runs up to a CR, LF, TAB
    // or zero byte, keeps blanks and bytes above 127, and the return value is its length; only the
    // first key counts, even when its value is empty.
    for (const Case& c : cases) {
        char value[kInstallValueCapacity];
        int n = ReadInstallValue(reinterpret_cast<const unsigned char*>(c.data.data()),
                                 static_cast<int32_t>(c.data.size()), value, sizeof value);
        EXPECT_STREQ(value, c.value) << c.data;
        EXPECT_EQ(n, static_cast<int>(std::string(c.value).size()));
    }
}

TEST(InstallValue, BoundedByDataAndCapacity) {
    // The value runs to the end of the data when nothing ends it: no byte
    // behind the data is read.
    std::string data = "Install=ABCDEFGH";
    char value[kInstallValueCapacity];
    // With a size of 7 the data holds "Install" without its "=", so no key is found; a size of 8
    // holds the key with nothing behind it, and 12 holds four value bytes, "ABCD".
    ReadInstallValue(reinterpret_cast<const unsigned char*>(data.data()), 7, value, sizeof value);
    EXPECT_STREQ(value, ""); // key cut by the size
    ReadInstallValue(reinterpret_cast<const unsigned char*>(data.data()), 8, value, sizeof value);
    EXPECT_STREQ(value, "");
    ReadInstallValue(reinterpret_cast<const unsigned char*>(data.data()), 12, value, sizeof value);
    EXPECT_STREQ(value, "ABCD");
    std::string longValue = "Install=" + std::string(300, 'v');
    // A 300-character value comes back as 127 characters, so the copy is bounded by the buffer
    // passed in and not only by the data.
    EXPECT_EQ(ReadInstallValue(reinterpret_cast<const unsigned char*>(longValue.data()),
                               static_cast<int32_t>(longValue.size()), value, sizeof value),
              127);
}

TEST(ScanPayload, Decisions) {
    Scan both = ScanOf(
        {Entry("setup.zep", "Install=Product X\r\n"), Entry("AutoInst_setup.exe", "MZ"), Entry("install.exe", "MZ")});
    // Both kinds are found in one walk, and seen counts all three entries.
    EXPECT_EQ(both.install, "Product X");
    EXPECT_EQ(both.preInstall, "AutoInst_setup.exe");
    EXPECT_EQ(both.seen, 3);

    // readme.txt holds the key but is no description name, so its data is never searched.
    Scan none = ScanOf({Entry("setup.zep", "Name=Nothing"), Entry("readme.txt", "Install=No")});
    EXPECT_EQ(none.install, "");
    EXPECT_EQ(none.preInstall, "");

    // An empty payload walks no entry at all.
    EXPECT_EQ(ScanOf({}).seen, 0);
}

TEST(ScanPayload, LastPreInstallationWinsFirstValueWins) {
    // Each later pre-installation name replaces the earlier one, so the last wins; the Install
    // value is kept from the first description that holds the key, and a description without it
    // ("a.zep") does not end the search.
    Scan s = ScanOf({Entry("AutoInst_a.exe"), Entry("a.zep", "no key"), Entry("b.zep", "Install=Second"),
                     Entry("c.zep", "Install=Third"), Entry("AutoInst_b.EXE")});
    EXPECT_EQ(s.preInstall, "AutoInst_b.EXE");
    EXPECT_EQ(s.install, "Second");
}

TEST(ScanPayload, InvertedEntriesAndDamagedEntryEndsWalk) {
    TestEntry damaged = Entry("AutoInst_late.exe");
    damaged.checkwordXor = 1;
    CaptureChannel channel69(kLogPayload);
    // The damaged checkword ends the walk: seen stops at 2, y.zep behind it is never read, and the
    // first payload message is "Checkword erreur"; the two entries before it, built with a third
    // argument of 1, are still read.
    Scan s = ScanOf({Entry("AutoInst_inv.exe", "MZ", 1), Entry("x.zep", "Install=Inverted", 1), damaged,
                     Entry("y.zep", "Install=Behind")});
    EXPECT_EQ(s.preInstall, "AutoInst_inv.exe");
    EXPECT_EQ(s.install, "Inverted");
    EXPECT_EQ(s.seen, 2);
    ASSERT_FALSE(channel69.texts.empty());
    EXPECT_EQ(channel69.texts[0], "Checkword erreur");
}

TEST(ScanPayload, StreamRestoringLessThanItsDataSize) {
    // A plain stream (no stage) restores 16 bytes of a declared megabyte; the
    // value runs to the last restored byte and stops at the zeros behind it.
    TestEntry short_ = RawEntry("short.zep", std::string(1, '\0') + "xxInstall=Short!", 1 << 20, 2);
    // The leading zero byte does not stop the search for the key; only the value ends at the
    // restored data's end.
    Scan s = ScanOf({short_, Entry("later.zep", "Install=Later")});
    EXPECT_EQ(s.install, "Short!");
    EXPECT_EQ(s.seen, 2);

    // Nothing restored (the stream is refused): the next description is read.
    TestEntry refused = short_;
    // Stored data of the single byte 0x10 restores nothing, so the scan moves on to later.zep for
    // the value.
    refused.stored = vel_payload::Bytes{0x10};
    CaptureChannel channel69(kLogPayload);
    EXPECT_EQ(ScanOf({refused, Entry("later.zep", "Install=Later")}).install, "Later");
}

TEST(AutoConfirm, CommandLines) {
    struct Case {
        std::string line;
        int confirms;
    } cases[] = {
        {"auto=1", 1},
        {"/x auto=1 /y", 1},
        {"auto=10", 1},
        {"AUTO=1", 0},
        {"auto = 1", 0},
        {"", 0},
        {"auto=", 0},
        {std::string(249, ' ') + "auto=1", 1}, // ends at the 255th character
        {std::string(250, ' ') + "auto=1", 0}, // its last character is the 256th
    };
    // "auto=1" is matched in exact case and without blanks anywhere in the line, and anything may
    // follow the 1, as "auto=10" shows; only the first 255 characters are looked at: 249 blanks
    // plus six characters end at the 255th and confirm, one more blank pushes the last to the
    // 256th.
    for (const Case& c : cases)
        EXPECT_EQ(AutoConfirms(c.line.c_str()), c.confirms) << "[" << c.line << "]";
}

TEST(EntryNames, SafeAndRefused) {
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"setup.ini", 1},
        {"..x", 1},
        {".hidden", 1},
        {"a b.txt", 1},
        {"", 0},
        {".", 0},
        {"..", 0},
        {"a\\b", 0},
        {"a/b", 0},
        {"C:x", 0},
        {"..\\evil", 0},
        {"file:ads", 0},
        {"\\abs", 0},
        // Characters no Windows file name holds; a quote would also end the
        // quoted program path early.
        {"a\"b.exe", 0},
        {"a<b", 0},
        {"a>b", 0},
        {"a|b", 0},
        {"a?b", 0},
        {"a*b", 0},
        {"a\tb", 0},
        {"a\x1F", 0},
        {"caf\xE9.txt", 1},
        // Names Windows would write under another name, or not as a file.
        {"install.exe.", 0},
        {"install.exe ", 0},
        {"...", 0},
        {"COM1", 0},
        {"lpt1.log", 0},
    };
    // Refused are the empty name, "." and "..", any path separator or colon, characters no Windows
    // file name may hold, control characters, a trailing dot or blank, names made only of dots,
    // and device names even with an extension; a leading dot and bytes above 127 are accepted.
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(StartTexts, InstallCommand) {
    char out[kInstallCommandCapacity];
    // The command is the quoted path of install.exe in the folder, then a blank and the line; 1
    // means it was written whole.
    ASSERT_EQ(BuildInstallCommand(out, sizeof out, "C:\\T\\tmp_vel", "auto=1"), 1);
    EXPECT_STREQ(out, "\"C:\\T\\tmp_vel\\install.exe\" auto=1");
    // A trailing backslash on the folder is not doubled, and an empty line adds no blank.
    ASSERT_EQ(BuildInstallCommand(out, sizeof out, "C:\\T\\tmp_vel\\", ""), 1);
    EXPECT_STREQ(out, "\"C:\\T\\tmp_vel\\install.exe\""); // no trailing blank
    // A blank in the folder stays inside the quotes.
    ASSERT_EQ(BuildInstallCommand(out, sizeof out, "C:\\users\\John Smith\\Temp\\tmp_vel", "auto=1"), 1);
    EXPECT_STREQ(out, "\"C:\\users\\John Smith\\Temp\\tmp_vel\\install.exe\" auto=1");
    // The longest folder and the longest command line Windows allows still
    // fit whole.
    std::string folder(255, 'f');
    // With a 255-character folder and the longest line the buffer is meant to hold, the command
    // still comes out whole.
    std::string line(kCommandLineCapacity - 1, 'c');
    ASSERT_EQ(BuildInstallCommand(out, sizeof out, folder.c_str(), line.c_str()), 1);
    EXPECT_EQ(std::string(out), "\"" + folder + "\\install.exe\" " + line);
    // A smaller buffer refuses instead of cutting.
    char small[40];
    // When the whole command does not fit, the result is 0 and the buffer is left as an empty
    // string rather than a cut command.
    EXPECT_EQ(BuildInstallCommand(small, sizeof small, "C:\\T\\tmp_vel", "auto=1 and more text"), 0);
    EXPECT_STREQ(small, "");
}

TEST(StartTexts, ProgramCommandIsTheQuotedPath) {
    char out[kProgramCommandCapacity];
    ASSERT_EQ(BuildProgramCommand(out, sizeof out, "C:\\John Smith\\tmp_vel", "AutoInst_a.exe", nullptr), 1);
    EXPECT_STREQ(out, "\"C:\\John Smith\\tmp_vel\\AutoInst_a.exe\"");
    // Every program path that fits its text fits its command.
    std::string fits(255 - 1 - 14, 'f');
    EXPECT_EQ(BuildProgramCommand(out, sizeof out, fits.c_str(), "AutoInst_a.exe", nullptr), 1);
    EXPECT_EQ(BuildProgramCommand(out, sizeof out - 1, fits.c_str(), "AutoInst_a.exe", nullptr), 0);
}

TEST(StartTexts, ProgramPath) {
    char out[kProgramPathCapacity];
    ASSERT_EQ(BuildProgramPath(out, sizeof out, "C:\\T\\tmp_vel", "AutoInst_a.exe"), 1);
    EXPECT_STREQ(out, "C:\\T\\tmp_vel\\AutoInst_a.exe");
    // 240 + 1 + 19 = 260 characters is refused, while 240 + 1 + 14 = 255 fits, so a path of 255
    // characters plus its terminator is the most the buffer takes.
    std::string folder(240, 'f');
    EXPECT_EQ(BuildProgramPath(out, sizeof out, folder.c_str(), "AutoInst_abcdef.exe"), 0);
    std::string fits(255 - 1 - 14, 'f');
    EXPECT_EQ(BuildProgramPath(out, sizeof out, fits.c_str(), "AutoInst_a.exe"), 1);
    EXPECT_EQ(std::string(out).size(), 255u);
}

// The check of the whole payload before anything is touched: each damaged
// payload is refused with its report, whatever entry holds the damage.
TEST(CheckPayload, SoundAndDamagedPayloads) {
    // A bad checkword behind the entries a scan needs still refuses the payload, so the check
    // walks every entry and not only the ones the run would use.
    TestEntry badCheckword = Entry("late.txt", "x");
    badCheckword.checkwordXor = 1;
    TestEntry badMethod = Entry("m.bin", "abc");
    // Methods run from 0 to 3; an entry with method 4 is reported as unreadable.
    badMethod.method = 4;
    TestEntry shortPlain = RawEntry("short.bin", "abc", 6, 0); // data size 6, three bytes stored
    // A stream is not decompressed by the check.
    TestEntry stream = RawEntry("s.bin", "\x10", 10, 2);
    // Sizes no block can be had for, whatever the method: velpack verify
    // refuses the same payloads for the same reason.
    TestEntry hugeStream = RawEntry("huge.bin", "\x10", 0x7FFFFFF6, 2);
    TestEntry hugeInverted = RawEntry("huge.bin", "\x10", 0x7FFFFFFF, 3);
    TestEntry hugePlain = RawEntry("huge.bin", "abc", 0x7FFFFFF6, 0);
    TestEntry largestStream = RawEntry("large.bin", "\x10", 0x7FFFFFF5, 2);
    // Two sound entries reused by several cases, alone or with bytes appended; 40 zero bytes
    // behind it are accepted, while a nonzero byte after 24 zeros is refused.
    const std::string sound = BuildPayload({Entry("setup.zep", "Install=X"), Entry("install.exe", "MZ")});
    struct Case {
        const char* what;
        std::string payload;
        int result;
        std::string report;
    } cases[] = {
        {"sound", sound, 1, ""},
        {"no entries", BuildPayload({}), 1, ""},
        {"zero padding behind an end marker", sound + std::string(40, '\0'), 1, ""},
        {"stream", BuildPayload({stream}), 1, ""},
        {"bad checkword behind the needed entries",
         BuildPayload({Entry("setup.zep", "Install=X"), Entry("a.txt"), badCheckword, Entry("b.txt")}), 0,
         "Checkword erreur"},
        {"cut short", sound.substr(0, sound.size() - 1), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e 1 hors du conteneur"},
        {"bytes behind the last record", sound + "junk", 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e 2 hors du conteneur"},
        {"bytes behind an end marker", sound + std::string(24, '\0') + "x", 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e 2 hors du conteneur"},
        {"unsafe name", BuildPayload({Entry("setup.zep", "Install=X"), Entry("..\\escaped.txt")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : ..\\escaped.txt (caract\xE8re interdit)"},
        {"pre-installation program outside the folder", BuildPayload({Entry("AutoInst_x\\..\\..\\y.exe", "MZ")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : AutoInst_x\\..\\..\\y.exe (caract\xE8re interdit)"},
        // Windows drops the trailing dot and would write over install.exe.
        {"trailing dot", BuildPayload({Entry("install.exe", "MZ"), Entry("install.exe.", "MZ")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : install.exe. (point ou espace final)"},
        {"device", BuildPayload({Entry("setup.zep", "Install=X"), Entry("nul.txt")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : nul.txt (nom de p\xE9riph\xE9rique Windows)"},
        {"control character", BuildPayload({Entry("a\x1B[2J")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : a\x1B[2J (caract\xE8re de contr\xF4le)"},
        // A name past the capacity would be read cut into another name.
        {"too long", BuildPayload({Entry(std::string(63, 'n') + "x")}), 0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : " +
             std::string(63, 'n') + " (plus de 63 caract\xE8res)"},
        {"one file twice", BuildPayload({Entry("Setup.zep", "Install=X"), Entry("a"), Entry("SETUP.ZEP", "Install=Y")}),
         0,
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : SETUP.ZEP (m\xEAme fichier que Setup.zep)"},
        {"method above 3", BuildPayload({badMethod}), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e illisible : m.bin"},
        {"largest data size", BuildPayload({largestStream}), 1, ""},
        {"compressed, data size past the largest", BuildPayload({hugeStream}), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e trop grande : huge.bin (2147483638 octets, au plus 2147483637)"},
        {"inverted stream, data size past the largest", BuildPayload({hugeInverted}), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e trop grande : huge.bin (2147483647 octets, au plus 2147483637)"},
        {"plain, data size past the largest", BuildPayload({hugePlain}), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e trop grande : huge.bin (2147483638 octets, au plus 2147483637)"},
        {"plain data stored short", BuildPayload({shortPlain}), 0,
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e illisible : short.bin"},
    };
    // Each case gets a fresh capture and archive, so the report list holds only that case's
    // messages: none for an accepted payload, exactly one line for a refused one.
    for (const Case& c : cases) {
        CaptureChannel channel69(kLogPayload);
        CtArchive archive(c.payload.data(), static_cast<int32_t>(c.payload.size()));
        // CheckPayload returns 1 for an accepted payload and 0 for a refused one.
        EXPECT_EQ(CheckPayload(archive), c.result) << c.what;
        std::vector<std::string> expected;
        if (!c.report.empty())
            expected.push_back(c.report);
        EXPECT_EQ(channel69.texts, expected) << c.what;
    }
}
