// Starting and waiting for programs, with the fixture program under Wine.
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
    return vt::FixtureCopy("run", folder, name);
}

} // namespace

TEST(RunProgram, WaitedExitCodes) {
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"AutoInst_code3.exe", 3},
        {"AutoInst_plain.exe", 0},
        // 259 is also the "still running" value: the wait must still end.
        {"AutoInst_code259.exe", 259},
        {"AutoInst_sleep300code7.exe", 7},
    };
    for (const Case& c : cases) {
        std::string path = Program(c.name, c.name);
        EXPECT_EQ(RunProgram(path.c_str(), nullptr, 1), c.result) << c.name;
        std::string record;
        ASSERT_TRUE(vt::ReadFileBytes(path + ".ran", &record)) << c.name;
        // The path is the command line (Wine puts it in quotes).
        EXPECT_EQ(vt::Unquoted(vt::RecordValue(record, "cmdline")), path);
    }
}

TEST(RunProgram, NoWaitGivesOneAtOnce) {
    std::string path = Program("nowait", "AutoInst_sleep1500code0.exe");
    EXPECT_EQ(RunProgram(path.c_str(), nullptr, 0), 1);
    EXPECT_FALSE(vt::Exists(path + ".ran")); // still sleeping
    for (int i = 0; i < 100 && !vt::Exists(path + ".ran"); ++i)
        Sleep(100);
    EXPECT_TRUE(vt::Exists(path + ".ran"));
}

TEST(RunProgram, CommandLineAndCurrentFolder) {
    std::string path = Program("args", "install.exe");
    std::string folder = path.substr(0, path.rfind('\\'));
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    SetCurrentDirectoryA(folder.c_str());
    std::string line = "\"" + path + "\" one two";
    EXPECT_EQ(RunProgram(path.c_str(), line.c_str(), 1), 0);
    SetCurrentDirectoryA(cwd);
    std::string record;
    ASSERT_TRUE(vt::ReadFileBytes(path + ".ran", &record));
    EXPECT_EQ(vt::RecordValue(record, "args"), "one two");
    EXPECT_EQ(vt::RecordValue(record, "cwd"), folder);
}

TEST(RunProgram, MissingProgramIsReported) {
    CaptureChannel channel101(kLogProgramStart);
    CaptureChannel channel0(0);
    std::string missing = vt::WinPath(VEL_TEST_WORK) + "\\run\\no_such_program.exe";
    EXPECT_EQ(RunProgram(missing.c_str(), nullptr, 1), 0);
    EXPECT_EQ(channel101.texts, std::vector<std::string>{"Erreur CreateProcess 2"});
    EXPECT_EQ(channel0.texts, std::vector<std::string>{"Erreur CreateProcess 2"});
}
