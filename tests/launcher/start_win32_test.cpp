// Starts that fail and the start through the shell when Windows asks for
// elevation, with the fixture program under Wine. Wine never answers
// "elevation required" on its own, so the fault hook gives that answer.
#include "launcher/run_program.h"
#include "support/log.h"
#include "tests/log_capture.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A copy of the fixture program under name, in a fresh folder.
std::string Program(const std::string& folder, const std::string& name) {
    return vt::FixtureCopy("start", folder, name);
}

bool WaitForRecord(const std::string& program, std::string* record) {
    for (int i = 0; i < 100 && !vt::Exists(program + ".ran"); ++i)
        Sleep(100);
    Sleep(50);
    return vt::ReadFileBytes(program + ".ran", record);
}

} // namespace

TEST(StartProgram, StartsWithTheWholeCommandLine) {
    std::string path = Program("plain", "install.exe");
    CaptureChannel channel101(kLogProgramStart);
    std::string parameters = "auto=1 \"a b\" " + std::string(3000, 'x');
    std::string command = "\"" + path + "\" " + parameters;
    EXPECT_EQ(StartProgram(command.c_str(), path.c_str(), parameters.c_str()), 1);
    std::string record;
    ASSERT_TRUE(WaitForRecord(path, &record));
    EXPECT_EQ(vt::RecordValue(record, "winmain"), parameters);
    EXPECT_TRUE(channel101.texts.empty());
}

TEST(StartProgram, NotAProgramIsReported) {
    std::string dir = vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\start\\text");
    std::string path = dir + "\\install.exe";
    ASSERT_TRUE(vt::WriteFileBytes(path, "not a program"));
    CaptureChannel channel101(kLogProgramStart);
    std::string command = "\"" + path + "\" auto=1";
    EXPECT_EQ(StartProgram(command.c_str(), path.c_str(), "auto=1"), 0);
    EXPECT_EQ(channel101.texts, std::vector<std::string>{"Erreur WinExec 193"}); // ERROR_BAD_EXE_FORMAT
}

// "Elevation required": the program is started again through the shell, with
// the same parameters; the waited start still gives the exit code.
TEST(StartProgram, ElevationRequiredStartsThroughTheShell) {
    std::string path = Program("elevate", "install.exe");
    CaptureChannel channel101(kLogProgramStart);
    std::string command = "\"" + path + "\" auto=1 /x";
    ProgramStartFault = kErrorElevationRequired;
    EXPECT_EQ(StartProgram(command.c_str(), path.c_str(), "auto=1 /x"), 1);
    EXPECT_EQ(ProgramStartFault, 0u);
    std::string record;
    ASSERT_TRUE(WaitForRecord(path, &record));
    EXPECT_EQ(vt::RecordValue(record, "winmain"), "auto=1 /x");
    EXPECT_EQ(channel101.texts, std::vector<std::string>{"Erreur WinExec 740"});

    std::string waited = Program("elevate_wait", "AutoInst_sleep300code3.exe");
    std::string quoted = "\"" + waited + "\"";
    ProgramStartFault = kErrorElevationRequired;
    int started = -1;
    EXPECT_EQ(RunProgram(waited.c_str(), quoted.c_str(), 1, &started), 3);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(vt::Exists(waited + ".ran"));
}

TEST(StartProgram, ElevatedStartThatFailsTooIsReported) {
    std::string missing = vt::WinPath(VEL_TEST_WORK) + "\\start\\no_such_program.exe";
    std::string command = "\"" + missing + "\"";
    CaptureChannel channel101(kLogProgramStart);
    ProgramStartFault = kErrorElevationRequired;
    EXPECT_EQ(StartProgram(command.c_str(), missing.c_str(), ""), 0);
    ProgramStartFault = kErrorElevationRequired;
    int started = -1;
    EXPECT_EQ(RunProgram(missing.c_str(), command.c_str(), 1, &started), 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(channel101.texts, (std::vector<std::string>{"Erreur WinExec 740", "Erreur ShellExecuteEx 2",
                                                          "Erreur CreateProcess 740", "Erreur ShellExecuteEx 2"}));
}

// A start that failed and a program that ended with exit code 0 both give 0;
// only the first is a failure to show.
TEST(RunProgram, StartedTellsAFailedStartFromExitCodeZero) {
    std::string zero = Program("zero", "AutoInst_code0.exe");
    int started = -1;
    EXPECT_EQ(RunProgram(zero.c_str(), nullptr, 1, &started), 0);
    EXPECT_EQ(started, 1);
    CaptureChannel channel101(kLogProgramStart);
    std::string missing = vt::WinPath(VEL_TEST_WORK) + "\\start\\no_such_program.exe";
    EXPECT_EQ(RunProgram(missing.c_str(), nullptr, 1, &started), 0);
    EXPECT_EQ(started, 0);
}
