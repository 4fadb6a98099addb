// Setup programs whose entries cannot all be written: every entry is written
// in full, or the installation stops before any program starts, with a
// message box naming the file and the reason, the partial file removed and
// the report in the log. Streams that end short give zero-filled files; a
// large entry is restored into its file piece by piece.
#include "e2e_setup_win32.h"
#include "launcher/extract.h"
#include "tests/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

const char kInstall[] = "install.exe";
const char kPreInstall[] = "AutoInst_code3.exe";

// The setup's description, pre-installation program and install.exe around
// the entries given: nothing of it may start when one entry fails.
std::vector<TestEntry> Around(const std::vector<TestEntry>& middle) {
    std::vector<TestEntry> all = {File("setup.zep", Description("Product X"), kTime1),
                                  File(kPreInstall, Fixture(), kTime1)};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back(File(kInstall, Fixture(), kTime1));
    return all;
}

std::string NotWritten(const std::string& name, const std::string& reason) {
    return "Le fichier " + name +
           " n'a pas pu \xEAtre \xE9"
           "crit : " +
           reason;
}

bool IsTitled(HWND h) {
    return Text(h) == kTitle;
}

// The run of a setup whose writing must stop at failedName: the box, what it
// says, nothing started, the partial file gone, the report in the log.
void ExpectStopped(const Case& c, Launcher& run, const std::string& failedName, const std::string& reason) {
    HWND box = run.FindDialog(IsTitled);
    ASSERT_NE(box, nullptr) << failedName;
    EXPECT_EQ(ItemText(box, 0xFFFF), NotWritten(failedName, reason));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    EXPECT_FALSE(Record(c.tmpVel + "\\" + kPreInstall, &record, false)) << failedName;
    EXPECT_FALSE(Record(c.tmpVel + "\\" + kInstall, &record, false)) << failedName;
    std::vector<std::string> log = LogTexts(c);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), NotWritten(failedName, reason));
}

} // namespace

TEST(SetupWrite, FileThatCannotBeReplacedStopsBeforeAnyProgram) {
    Case c = MakeCase("write-folder", BuildPayload(Around({File("after.txt", "after", kTime1)})));
    // A folder where install.exe should go: the system's own reason for
    // refusing to create the file there is the one shown.
    vt::MakeFolders(c.tmpVel + "\\" + kInstall);
    HANDLE probe = CreateFileA((c.tmpVel + "\\" + kInstall).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE);
    const std::string reason = vt::SystemText(GetLastError());
    ASSERT_FALSE(reason.empty());
    Launcher run(c, "auto=1");
    if (vt::Elevated()) {
        // Elevated, tmp_vel is made anew and the folder goes aside with the
        // old one, kept whole: the installation goes on.
        EXPECT_EQ(run.ExitCode(), 0);
        std::string record;
        EXPECT_TRUE(Record(c.tmpVel + "\\" + kInstall, &record, true));
        const std::vector<std::string> aside = vt::NamesStartingWith(c.temp, "tmp_vel.");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(vt::IsFolder(c.temp + "\\" + aside[0] + "\\" + kInstall));
        return;
    }
    ExpectStopped(c, run, kInstall, reason);
    EXPECT_TRUE(vt::IsFolder(c.tmpVel + "\\" + kInstall));
    EXPECT_TRUE(vt::Exists(c.tmpVel + "\\after.txt")); // written before it
}

TEST(SetupWrite, WriteThatFailsRemovesThePartialFile) {
    // Bytes that do not compress, in two write pieces: the second is the
    // run's third write (setup.zep is the first, the fixture comes later).
    const test_data::Bytes random = test_data::Random(kWritePieceBytes + 100000, 12345);
    const std::string noise(random.begin(), random.end());
    std::vector<TestEntry> entries = {File("setup.zep", Description("Product X"), kTime1),
                                      File("big.bin", noise, kTime1), File(kPreInstall, Fixture(), kTime1),
                                      File(kInstall, Fixture(), kTime1)};
    Case c = MakeCase("write-fails", BuildPayload(entries));
    // The same setup on the launcher's test copy, which takes the fault switch.
    std::string stub = FileBytes(VEL_FAULT_LAUNCHER);
    std::string payload = BuildPayload(entries);
    std::vector<uint8_t> out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(velpack::EmbedPayload(std::vector<uint8_t>(stub.begin(), stub.end()),
                                      std::vector<uint8_t>(payload.begin(), payload.end()), &out, &warnings, &error,
                                      sizeof(void*) == 8))
        << error;
    ASSERT_TRUE(vt::WriteFileBytes(c.setup, std::string(out.begin(), out.end())));
    SetEnvironmentVariableA("VELEXE_FAIL_WRITE", "3");
    Launcher run(c, "auto=1");
    SetEnvironmentVariableA("VELEXE_FAIL_WRITE", nullptr);
    ExpectStopped(c, run, "big.bin", vt::SystemText(ERROR_DISK_FULL));
    EXPECT_EQ(vt::ListNames(c.tmpVel), std::vector<std::string>{"setup.zep"});
}

TEST(SetupWrite, StreamThatFailsAfterItsFirstPiecesRemovesThePartialFile) {
    // Back references that restore more than two write pieces, then an
    // escape byte with nothing behind it: the fault shows only after pieces
    // were written.
    Case c = MakeCase("write-stream",
                      BuildPayload(Around({Timed(StreamFailingAfter("broken.bin", 2 * kWritePieceBytes), kTime1)})));
    Launcher run(c, "auto=1");
    ExpectStopped(c, run, "broken.bin",
                  "Erreur en d\xE9"
                  "compr\xE9ssion code 73");
    EXPECT_FALSE(vt::Exists(c.tmpVel + "\\broken.bin"));
    std::vector<std::string> log = LogTexts(c);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Erreur en d\xE9"
                                   "compr\xE9ssion code 73");
}

TEST(SetupWrite, StreamsThatEndShortGiveZeroFilledFiles) {
    const struct {
        const char* name;
        int32_t method;
        std::string stored;
        std::string restored; // what the stream gives before it ends
        size_t size;
    } cases[] = {
        {"copy.bin", 2, std::string("\0abc", 4), "abc", 10},
        {"refs.bin", 3,
         "\x40\xFE"
         "a\xFE\x01\x02",
         "aaa", 10},
        {"runs.bin", 2,
         "\x20\xFF"
         "a\xFF\x02",
         "aaa", 10},
        {"pieces.bin", 2,
         "\x60\xFF\xFE"
         "abc",
         "abc", 200000},
    };
    std::vector<TestEntry> middle;
    for (const auto& k : cases)
        middle.push_back(Timed(RawEntry(k.name, k.stored, k.size, k.method), kTime1));
    Case c = MakeCase("write-short", BuildPayload(Around(middle)));
    Launcher run(c, "auto=1");
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    EXPECT_TRUE(Record(c.tmpVel + "\\" + kInstall, &record, true));
    for (const auto& k : cases) {
        std::string bytes;
        ASSERT_TRUE(vt::ReadFileBytes(c.tmpVel + "\\" + k.name, &bytes)) << k.name;
        EXPECT_EQ(bytes, k.restored + std::string(k.size - k.restored.size(), '\0')) << k.name;
        EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\" + k.name), kTime1) << k.name;
    }
    EXPECT_EQ(LogTexts(c), std::vector<std::string>{});
}

TEST(SetupWrite, LargeEntryRestoredPieceByPiece) {
    // 64 MB of a 251-byte pattern: the pattern, then copies of 255 bytes
    // from 251 behind.
    const size_t size = size_t(64) << 20;
    std::string pattern;
    for (int i = 0; i < 251; ++i)
        pattern += static_cast<char>(i * 7 % 253); // never the escape 0xFE
    std::string stream = "\x40\xFE" + pattern;
    size_t left = size - pattern.size();
    for (; left >= 255; left -= 255)
        stream += "\xFE\xFB\xFF";
    if (left > 0)
        stream += std::string("\xFE\xFB") + static_cast<char>(left);
    Case c = MakeCase("write-large", BuildPayload(Around({Timed(RawEntry("large.bin", stream, size, 2), kTime1)})));
    Launcher run(c, "auto=1");
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    EXPECT_TRUE(Record(c.tmpVel + "\\" + kInstall, &record, true));
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(c.tmpVel + "\\large.bin", &bytes));
    ASSERT_EQ(bytes.size(), size);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i)
        wrong += bytes[i] != pattern[i % 251];
    EXPECT_EQ(wrong, 0u);
}
