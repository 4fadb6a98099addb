// An entry that cannot be written whole stops the writing, in-process: the
// failure handed to the caller, the report on channel 69, the partial file
// removed, the entries behind it left out.
#include "archive/archive.h"
#include "launcher/extract.h"
#include "test_entries.h"
#include "support/files.h"
#include "support/log.h"
#include "tests/log_capture.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ExtractPayloadWrite, EntryNotWrittenWholeStopsTheWriting) {
    // Back references of 255 bytes that restore more than two write pieces,
    // then an escape with nothing behind it.
    TestEntry stream = StreamFailingAfter("bad.bin", 2 * kWritePieceBytes);
    const struct {
        const char* what;
        TestEntry entry;
        int failWrite; // H_FILE's fault switch
        bool twice;    // an entry of the same name before it (a name that exists already)
        std::string reason;
    } cases[] = {
        // Never opened over an existing name, whatever put it there.
        {"name exists already", Entry("bad.bin", "x"), 0, true, vt::SystemText(ERROR_FILE_EXISTS)},
        // first.txt is the first write, bad.bin's two pieces the second and third.
        {"third write fails", Entry("bad.bin", std::string(kWritePieceBytes + 100000, 'b')), 3, false,
         vt::SystemText(ERROR_DISK_FULL)},
        {"stream fails after a piece", stream, 0, false,
         "Erreur en d\xE9"
         "compr\xE9ssion code 73"},
        {"unknown method", Entry("bad.bin", "x", 7), 0, false, "m\xE9thode de stockage 7 inconnue"},
    };
    for (const auto& c : cases) {
        std::string temp =
            vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\extract-write\\" + std::to_string(&c - cases));
        vt::TempPath scope(temp);
        const std::string& reason = c.reason;
        std::vector<TestEntry> entries = {Entry("first.txt", "1"), c.entry, Entry("behind.txt", "2")};
        if (c.twice)
            entries.insert(entries.begin() + 1, Entry("bad.bin", "first"));
        std::string payload = BuildPayload(entries);
        CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
        CaptureChannel channel69(kLogPayload);
        ExtractFailure failure;
        char folder[256];
        H_FILE::FailWriteNumber = c.failWrite;
        H_FILE::WriteNumber = 0;
        EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive, &failure), 1) << c.what;
        H_FILE::FailWriteNumber = 0;
        const std::string text = "Le fichier bad.bin n'a pas pu \xEAtre \xE9"
                                 "crit : " +
                                 reason;
        EXPECT_EQ(failure.failed, 1) << c.what;
        EXPECT_EQ(std::string(failure.text), text) << c.what;
        ASSERT_FALSE(channel69.texts.empty()) << c.what;
        EXPECT_EQ(channel69.texts.back(), text) << c.what;
        std::vector<std::string> left = {"first.txt"};
        if (c.twice)
            left.insert(left.begin(), "bad.bin");
        EXPECT_EQ(vt::ListNames(folder), left) << c.what;
        // The file that was there stays as it was: nothing written into it,
        // and it is not the one deleted.
        std::string bytes;
        if (c.twice) {
            EXPECT_TRUE(vt::ReadFileBytes(std::string(folder) + "\\bad.bin", &bytes)) << c.what;
            EXPECT_EQ(bytes, "first") << c.what;
        }
    }
}

TEST(ExtractPayloadWrite, ShortStreamIsZeroFilledAndNoFailure) {
    std::string temp = vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\extract-write\\short");
    vt::TempPath scope(temp);
    TestEntry shortStream = RawEntry("short.bin", std::string("\0abc", 4), 70000, 2);
    std::string payload = BuildPayload({shortStream, Entry("behind.txt", "2")});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    CaptureChannel channel69(kLogPayload);
    ExtractFailure failure;
    char folder[256];
    EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive, &failure), 1);
    EXPECT_EQ(failure.failed, 0);
    EXPECT_TRUE(channel69.texts.empty());
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(std::string(folder) + "\\short.bin", &bytes));
    EXPECT_EQ(bytes, "abc" + std::string(70000 - 3, '\0'));
    EXPECT_TRUE(vt::Exists(std::string(folder) + "\\behind.txt"));
}
