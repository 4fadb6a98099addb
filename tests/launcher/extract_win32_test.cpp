// Clearing the temporary folder and writing the payload into it, in-process.
#include "archive/archive.h"
#include "launcher/extract.h"
#include "test_entries.h"
#include "support/log.h"
#include "tests/log_capture.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <direct.h>

#include <string>
#include <vector>

namespace {

// Each caller gets its own folder under the work root, emptied by FreshFolder, so files left by an
// earlier run cannot change what a listing finds.
std::string Work(const char* name) {
    return vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\extract\\" + name);
}

// Writes count files named prefix0.old, prefix1.old, and so on, each holding "old". ASSERT_TRUE
// inside a void helper only returns from the helper, so the calling test goes on after a failed
// write.
void MakeFiles(const std::string& dir, const char* prefix, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(vt::WriteFileBytes(dir + "\\" + prefix + std::to_string(i) + ".old", "old"));
}

// The file is written first and then opened with share mode 0. While the returned handle stays
// open, no other open or delete of it can succeed. The caller must close the handle, and must
// check it against INVALID_HANDLE_VALUE when the open fails.
HANDLE Lock(const std::string& path) {
    vt::WriteFileBytes(path, "locked");
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// ClearFolder returns how many files it could not delete. Here it should be 0, with the folder
// left empty, so all 45 files go even though they span several listings.
TEST(ClearFolder, FortyFiveFilesInThreeBatches) {
    std::string dir = Work("clear45");
    MakeFiles(dir, "f", 45);
    // The pattern gives both the folder and the wildcard that ClearFolder lists; the same "\\*.*"
    // form is used throughout.
    EXPECT_EQ(ClearFolder((dir + "\\*.*").c_str()), 0);
    EXPECT_TRUE(vt::ListNames(dir).empty());
}

// A single file held without sharing gives exactly one failure, so the clearing stops instead of
// meeting the same file over and over.
TEST(ClearFolder, OneLockedFileEndsTheClearing) {
    std::string dir = Work("locked1");
    HANDLE held = Lock(dir + "\\held.dat");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ClearFolder((dir + "\\*.*").c_str()), 1);
    // The handle is closed before the listing. held.dat being present afterwards shows it was
    // never deleted, not merely still locked.
    CloseHandle(held);
    EXPECT_EQ(vt::ListNames(dir), std::vector<std::string>{"held.dat"});
}

// Forty deletable files and three held ones. Only lower bounds are checked, since the exact count
// depends on how many listings meet the held files before the clearing ends.
TEST(ClearFolder, FailuresAddUpOverListings) {
    std::string dir = Work("locked3");
    MakeFiles(dir, "f", 40);
    HANDLE held[3];
    for (int i = 0; i < 3; ++i)
        held[i] = Lock(dir + "\\held" + std::to_string(i) + ".dat");
    int failures = ClearFolder((dir + "\\*.*").c_str());
    // The handles are closed before the checks, so the three files existing afterwards shows they
    // were never deleted.
    for (HANDLE h : held)
        CloseHandle(h);
    // Each listing that meets the locked files adds them again; the clearing
    // ends once the failures reach the batch's size. The locked files stay.
    EXPECT_GE(failures, 3);
    // At least the three held files remain. Some of the forty may remain too, when the clearing
    // ended before reaching them.
    std::vector<std::string> left = vt::ListNames(dir);
    EXPECT_GE(left.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(vt::Exists(dir + "\\held" + std::to_string(i) + ".dat"));
}

// The expected 0 failures and the final listing show what is cleared and what is kept. The
// read-only file is deleted. The dot file and the subfolder with its contents are skipped, and
// skipping them is not counted as a failure.
TEST(ClearFolder, ReadOnlyDeletedFoldersAndDotFilesLeftAlone) {
    std::string dir = Work("mixed");
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\ro.txt", "r"));
    // The read-only attribute is set after the write. Its absence later shows that ClearFolder
    // removes read-only files as well.
    SetFileAttributesA((dir + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\.keep", "k"));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\sub\\inner.txt", "i"));
    EXPECT_EQ(ClearFolder((dir + "\\*.*").c_str()), 0);
    EXPECT_EQ(vt::ListNames(dir), (std::vector<std::string>{".keep", "sub"}));
    EXPECT_TRUE(vt::Exists(dir + "\\sub\\inner.txt"));
}

TEST(ExtractPayload, WritesEntriesWithTheirTimes) {
    std::string temp = Work("write");
    vt::TempPath scope(temp); // no trailing "\": one is added before tmp_vel
    // Both values are 64-bit file times. t2 joins a high half of 30000000 with a low half of
    // 3000000000, which uses the top bit of the low 32 bits. This is the same pair the H_FILE time
    // test writes as DWCH and DWCL.
    uint64_t t1 = 0x01D0000012345678ull;
    uint64_t t2 = (uint64_t(30000000) << 32) | 3000000000u;
    std::string payload =
        BuildPayload({File("setup.zep", "Install=X\r\n", t1), File("data.bin", std::string("\0\1\xFF", 3), t2, 1),
                      File("empty.txt", "", t1)});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    // The buffer starts as "junk", so the check below shows that ExtractPayload overwrites it with
    // the full folder path.
    char folder[256] = "junk";
    ASSERT_EQ(ExtractPayload(folder, sizeof folder, archive), 1);
    EXPECT_EQ(std::string(folder), temp + "\\tmp_vel");
    char cwd[MAX_PATH];
    // ExtractPayload also leaves tmp_vel as the process's current directory, which the next check
    // relies on.
    GetCurrentDirectoryA(sizeof cwd, cwd);
    EXPECT_EQ(std::string(cwd), temp + "\\tmp_vel");
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(temp + "\\tmp_vel\\data.bin", &bytes));
    EXPECT_EQ(bytes, std::string("\0\1\xFF", 3));
    // Each file's last-write time must equal its entry's time exactly, with no rounding.
    EXPECT_EQ(vt::LastWriteTime(temp + "\\tmp_vel\\data.bin"), t2);
    EXPECT_EQ(vt::LastWriteTime(temp + "\\tmp_vel\\setup.zep"), t1);
    ASSERT_TRUE(vt::ReadFileBytes(temp + "\\tmp_vel\\empty.txt", &bytes));
    EXPECT_EQ(bytes, "");
}

// A temporary path ending in a backslash must give the same folder, without a doubled separator.
// The existing tmp_vel, holding 45 old files and a stale keep.txt, is cleared before writing, so
// only the fresh keep.txt remains.
TEST(ExtractPayload, TrailingBackslashAndExistingFolder) {
    std::string temp = Work("again");
    vt::TempPath scope(temp + "\\");
    ASSERT_TRUE(CreateDirectoryA((temp + "\\tmp_vel").c_str(), nullptr));
    MakeFiles(temp + "\\tmp_vel", "old", 45);
    ASSERT_TRUE(vt::WriteFileBytes(temp + "\\tmp_vel\\keep.txt", "stale"));
    std::string payload = BuildPayload({File("keep.txt", "fresh", 0x01D0000000000000ull)});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    ASSERT_EQ(ExtractPayload(folder, sizeof folder, archive), 1);
    EXPECT_EQ(std::string(folder), temp + "\\tmp_vel");
    EXPECT_EQ(vt::ListNames(folder), std::vector<std::string>{"keep.txt"});
}

// Five names are refused: a parent-relative path, a forward slash, a drive prefix, "..", and the
// empty name. Each is logged and skipped while writing goes on, so after.txt is written. The entry
// with a wrong checkword is logged and ends the writing, so behind.txt never appears, yet the call
// still returns 1.
TEST(ExtractPayload, UnsafeNamesAndDamagedEntries) {
    std::string temp = Work("unsafe");
    vt::TempPath scope(temp);
    CaptureChannel channel69(kLogPayload);
    uint64_t t = 0x01D0000000000000ull;
    TestEntry damaged = File("damaged.bin", "x", t);
    // Setting checkwordXor to 1 alters the stored checkword so that it no longer matches the
    // entry.
    damaged.checkwordXor = 1;
    std::string payload = BuildPayload(
        {File("first.txt", "1", t), File("..\\escaped.txt", "e", t), File("a/b.txt", "s", t), File("C:c.txt", "c", t),
         File("..", "d", t), File("", "n", t), File("after.txt", "2", t), damaged, File("behind.txt", "3", t)});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    ASSERT_EQ(ExtractPayload(folder, sizeof folder, archive), 1);
    EXPECT_EQ(vt::ListNames(folder), (std::vector<std::string>{"after.txt", "first.txt"}));
    // escaped.txt would land beside tmp_vel, in temp, if the "..\\" prefix had been followed.
    EXPECT_FALSE(vt::Exists(temp + "\\escaped.txt"));
    std::vector<std::string> expected = {
        "Nom d'entr\xE9"
        "e refus\xE9 : ..\\escaped.txt",
        "Nom d'entr\xE9"
        "e refus\xE9 : a/b.txt",
        "Nom d'entr\xE9"
        "e refus\xE9 : C:c.txt",
        "Nom d'entr\xE9"
        "e refus\xE9 : ..",
        "Nom d'entr\xE9"
        "e refus\xE9 : ",
        "Checkword erreur",
    };
    // The log keeps entry order: one line for each refused name, then one for the checkword.
    EXPECT_EQ(channel69.texts, expected);
}

TEST(ExtractPayload, TemporaryPathTooLongIsRefused) {
    std::string temp = Work("long");
    // deep has temp.size() + 1 + (250 - temp.size()) = 251 characters. Adding
    // "\\tmp_vel\\install.exe" (20 characters) gives 271, past the 256-byte buffer. So the call
    // returns 0 and empties folder rather than leaving part of a path in it.
    std::string deep = temp + "\\" + std::string(250 - temp.size(), 'd');
    vt::TempPath scope(deep);
    std::string payload = BuildPayload({File("a.txt", "a", 0)});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive), 0);
    EXPECT_STREQ(folder, "");
}

TEST(ExtractPayload, FolderThatCannotBeMade) {
    std::string temp = Work("blocked");
    // A file named tmp_vel where the folder should be.
    ASSERT_TRUE(vt::WriteFileBytes(temp + "\\tmp_vel", "in the way"));
    vt::TempPath scope(temp);
    std::string payload = BuildPayload({File("a.txt", "a", 0)});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    // An existing file named tmp_vel makes extraction fail with 0 instead of writing over or
    // beside it.
    EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive), 0);
}

// An empty payload still clears the old files from tmp_vel and counts as success.
TEST(ExtractPayload, EmptyPayloadClearsAndWritesNothing) {
    std::string temp = Work("none");
    vt::TempPath scope(temp);
    ASSERT_TRUE(CreateDirectoryA((temp + "\\tmp_vel").c_str(), nullptr));
    MakeFiles(temp + "\\tmp_vel", "old", 3);
    std::string payload = BuildPayload({});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive), 1);
    EXPECT_TRUE(vt::ListNames(temp + "\\tmp_vel").empty());
}

// Every stop before anything is cleared: the box's text (the same on log
// channel 69), nothing deleted from tmp_vel and nothing written.
TEST(ExtractPayload, EachStopBeforeClearingIsReported) {
    const std::string root = Work("stops");
    // A 60-character name makes a full path too long while the temporary path alone still fits.
    // For example, with a 201-character temp path, "\\tmp_vel\\" (9) plus 60 gives 270, above 255,
    // whereas "\\tmp_vel\\install.exe" gives only 221.
    const std::string longName(60, 'n');
    struct Case {
        const char* what;
        std::string temp;       // the temporary path
        std::string tmpVelFile; // a file named tmp_vel there, when not empty
        std::string staleName;  // a file left in tmp_vel, when not empty
        std::string entry;      // the payload's entry
        std::string expect;     // the box's text
    } cases[] = {
        {"missing temporary folder", root + "\\none\\deeper", "", "", "a.txt",
         "Le dossier " + root + "\\none\\deeper\\tmp_vel n'a pas pu \xEAtre cr\xE9\xE9 : "},
        {"tmp_vel is a file", root + "\\file", "in the way", "", "a.txt",
         root + "\\file\\tmp_vel n'est pas un dossier !"},
        {"temporary path too long", root + "\\" + std::string(250 - root.size(), 'd'), "", "", "a.txt",
         "Le chemin " + root + "\\" + std::string(250 - root.size(), 'd') + "\\tmp_vel\\install.exe est trop long !"},
        {"longest entry name too long", root + "\\" + std::string(200 - root.size(), 'e'), "", "", longName,
         "Le chemin " + root + "\\" + std::string(200 - root.size(), 'e') + "\\tmp_vel\\" + longName +
             " est trop long !"},
        {"stale file too long to delete", root + "\\" + std::string(200 - root.size(), 's'), "", longName, "a.txt",
         "Le fichier " + root + "\\" + std::string(200 - root.size(), 's') + "\\tmp_vel\\" + longName +
             " n'a pas pu \xEAtre supprim\xE9 : chemin trop long"},
    };
    for (const Case& c : cases) {
        // The result is ignored on purpose. For the missing-folder case the parent "none" does not
        // exist, so this call fails and the temp path stays missing, which is the situation under
        // test.
        CreateDirectoryA(c.temp.c_str(), nullptr);
        if (!c.tmpVelFile.empty()) {
            ASSERT_TRUE(vt::WriteFileBytes(c.temp + "\\tmp_vel", c.tmpVelFile)) << c.what;
        }
        if (!c.staleName.empty()) {
            vt::MakeFolders(c.temp + "\\tmp_vel");
            ASSERT_TRUE(vt::WriteFileBytes(c.temp + "\\tmp_vel\\old.txt", "old")) << c.what;
            // Made by its short relative name: its full path is past what the
            // clearing can name.
            vt::TempPath inside(c.temp + "\\tmp_vel");
            // A 201-character temp path plus "\\tmp_vel\\" plus the 60-character name is 270
            // characters. Only the short relative name, used from inside tmp_vel, can create the
            // file.
            ASSERT_TRUE(SetCurrentDirectoryA((c.temp + "\\tmp_vel").c_str())) << c.what;
            ASSERT_TRUE(vt::WriteFileBytes(c.staleName, "stale")) << c.what;
        }
        vt::TempPath scope(c.temp);
        CaptureChannel channel69(kLogPayload);
        std::string payload = BuildPayload({File(c.entry, "x", 0)});
        CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
        char folder[256];
        ExtractFailure failure;
        // Passing &failure is what lets the test read the box text and the failed flag.
        EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive, &failure), 0) << c.what;
        EXPECT_EQ(failure.failed, 1) << c.what;
        // A system reason ends the text of the folder that cannot be made.
        ASSERT_EQ(channel69.texts.size(), 1u) << c.what;
        const std::string logged = channel69.texts[0];
        // Only the prefix is compared, because the folder-not-made text ends in a system reason
        // whose wording can vary.
        EXPECT_EQ(logged.substr(0, c.expect.size()), c.expect) << c.what;
        // The box shows 255 characters: a longer text leaves out the middle of
        // its path, never its end.
        const std::string shown = failure.text;
        if (logged.size() <= 255) {
            EXPECT_EQ(shown, logged) << c.what;
        } else {
            EXPECT_EQ(shown.size(), 255u) << c.what;
            // For a long text, the first 60 and last 60 characters must match the logged text,
            // with "..." somewhere between them.
            EXPECT_EQ(shown.substr(0, 60), logged.substr(0, 60)) << c.what;
            EXPECT_EQ(shown.substr(shown.size() - 60), logged.substr(logged.size() - 60)) << c.what;
            EXPECT_NE(shown.find("..."), std::string::npos) << c.what;
        }
        // old.txt still existing and a.txt absent show that the long stale name stopped everything
        // before any deletion or write.
        if (!c.staleName.empty()) {
            EXPECT_TRUE(vt::Exists(c.temp + "\\tmp_vel\\old.txt")) << c.what;
            EXPECT_FALSE(vt::Exists(c.temp + "\\tmp_vel\\a.txt")) << c.what;
            // Gone by its short name, so that the next run starts afresh.
            SetCurrentDirectoryA((c.temp + "\\tmp_vel").c_str());
            DeleteFileA(c.staleName.c_str());
        }
    }
}
