// Setup programs under Wine against a program of the same session that
// prepares %TEMP%\tmp_vel before the run or changes it during the run, as an
// attacker would: links made from the Linux side (Wine cannot make them), a
// Linux process racing the writing, a Windows program racing the start, a
// second setup. Every case checks that the victim files are byte-identical
// afterwards, which programs ran, the message box and the log.
#include "e2e_setup_win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace e2e;

namespace {

const char kInstall[] = "install.exe";
// Exit code 3 lets the installation go on; the pause keeps install.exe
// written and waiting for seconds.
const char kPreInstall[] = "AutoInst_code3sleep1500.exe";

// "Z:\a\b" as the Linux side names it.
std::string UnixPath(const std::string& winPath) {
    std::string out = winPath.substr(2);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Starts a Linux program: Wine runs what is no Windows program natively, but
// hands out no handle of its process, so it tells its end through files.
bool StartUnix(const std::string& commandLine) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return true;
}

// Waits up to a minute for path to exist.
bool Appears(const std::string& path) {
    for (int i = 0; i < 600 && !vt::Exists(path); ++i)
        Sleep(100);
    return vt::Exists(path);
}

// A shell command on the Linux side, waited for: it leaves a mark when done.
void Shell(const std::string& command) {
    static int count = 0;
    vt::MakeFolders(vt::WinPath(VEL_TEST_WORK));
    const std::string done = vt::WinPath(VEL_TEST_WORK) + "\\shell" + std::to_string(++count) + ".done";
    DeleteFileA(done.c_str());
    ASSERT_TRUE(StartUnix("/bin/sh -c \"" + command + "; touch '" + UnixPath(done) + "'\"")) << command;
    ASSERT_TRUE(Appears(done)) << command;
    DeleteFileA(done.c_str());
}

// A case's folder made from scratch on the Linux side, where removing it
// follows no link that an earlier run left in it.
Case FreshCase(const char* name, const std::string& payload) {
    const std::string dir = vt::WinPath(UnixFolder("VEL_E2E_WORK", VEL_TEST_WORK)) + "\\e2e\\" + name;
    Shell("chattr -R -i '" + UnixPath(dir) + "' 2>/dev/null; rm -rf '" + UnixPath(dir) + "'");
    return MakeCase(name, payload);
}

// What a victim folder holds: each name with its attributes and bytes.
std::string Snapshot(const std::string& folder) {
    std::string all;
    for (const std::string& name : vt::ListNames(folder)) {
        std::string bytes;
        vt::ReadFileBytes(folder + "\\" + name, &bytes);
        all += name + " " + std::to_string(GetFileAttributesA((folder + "\\" + name).c_str())) + " " + bytes + "\n";
    }
    return all;
}

// Files outside tmp_vel that links lead to: one plain, one read-only.
std::string MakeVictim(const Case& c) {
    const std::string victim = c.dir + "\\victim";
    vt::MakeFolders(victim);
    EXPECT_TRUE(vt::WriteFileBytes(victim + "\\a.txt", "the user's own file"));
    EXPECT_TRUE(vt::WriteFileBytes(victim + "\\ro.txt", "a read-only file of the user"));
    SetFileAttributesA((victim + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    return victim;
}

std::string TakeMessageBox(Launcher& run, DWORD milliseconds = 60000) {
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; }, milliseconds);
    if (!box)
        return "";
    std::string text = ItemText(box, 0xFFFF);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return text;
}

// text with each {key} replaced by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& v : values)
        for (size_t at; (at = text.find(v.first)) != std::string::npos;)
            text.replace(at, v.first.size(), v.second);
    return text;
}

std::vector<TestEntry> Product() {
    return {File("setup.zep", Description("Product X"), kTime1), File(kInstall, Fixture(), kTime1)};
}

std::string NotWritten(const std::string& name, const std::string& reason) {
    return "Le fichier " + name + " n'a pas pu \xEAtre \xE9" + "crit : " + reason;
}

} // namespace

// What a program of the session put in place before the run: the links
// stop everything before anything is deleted, written or started; a leftover
// that cannot be deleted stops everything before an entry is written; a
// hard link only loses its name in tmp_vel.
TEST(Trust, PreparedFolderNeverLeadsTheSetupElsewhere) {
    struct Prepared {
        const char* name;
        const char* shell; // {T}: the temporary folder, {V}: the victim folder
        const char* box;   // {P}: tmp_vel's path, {V}: the victim's; empty: the setup runs
        const char* log;   // empty: the box's text
    } cases[] = {
        {"folder-link", "ln -s {V} {T}/tmp_vel", "Le chemin {P} est un lien !", "Le chemin {P} est un lien vers {V} !"},
        {"entry-link", "mkdir {T}/tmp_vel && ln -s {V}/a.txt {T}/tmp_vel/install.exe",
         "Le chemin {P}\\install.exe est un lien !", "Le chemin {P}\\install.exe est un lien vers {V}\\a.txt !"},
        {"dll-link", "mkdir {T}/tmp_vel && ln -s {V}/ro.txt {T}/tmp_vel/version.dll",
         "Le chemin {P}\\version.dll est un lien !", "Le chemin {P}\\version.dll est un lien vers {V}\\ro.txt !"},
        {"undeletable",
         "mkdir {T}/tmp_vel && echo planted > {T}/tmp_vel/version.dll && chattr +i {T}/tmp_vel/version.dll",
         "Le fichier {P}\\version.dll n'a pas pu \xEAtre supprim\xE9 : ", ""},
        // The user's read-only file keeps its attribute: this name of it
        // cannot go, and that stops the setup.
        {"hard-link-read-only", "mkdir {T}/tmp_vel && ln {V}/ro.txt {T}/tmp_vel/data.bin",
         "Le fichier {P}\\data.bin n'a pas pu \xEAtre supprim\xE9 : ", ""},
        {"hard-link", "mkdir {T}/tmp_vel && ln {V}/a.txt {T}/tmp_vel/data.bin", "", ""},
        // A link to a folder is left alone like a folder (moved aside with the
        // old tmp_vel when the setup is elevated).
        {"folder-link-inside", "mkdir {T}/tmp_vel && ln -s {V} {T}/tmp_vel/linked", "", ""},
    };
    for (const Prepared& p : cases) {
        Case c = FreshCase(p.name, BuildPayload(Product()));
        const std::string victim = MakeVictim(c);
        const std::string before = Snapshot(victim);
        Shell(Filled(p.shell, {{"{T}", "'" + UnixPath(c.temp) + "'"}, {"{V}", "'" + UnixPath(victim) + "'"}}));
        auto expand = [&](const char* text) { return Filled(text, {{"{P}", c.tmpVel}, {"{V}", victim}}); };
        Launcher run(c, "auto=1");
        const std::string box = TakeMessageBox(run, p.box[0] ? 60000 : 20000);
        EXPECT_EQ(run.ExitCode(), 0) << p.name;
        std::string record;
        if (p.box[0]) {
            const std::string expected = expand(p.box);
            EXPECT_EQ(box.substr(0, expected.size()), expected) << p.name;
            EXPECT_FALSE(Record(c.tmpVel + "\\" + kInstall, &record, false)) << p.name;
            const std::vector<std::string> log = LogTexts(c);
            ASSERT_EQ(log.size(), 1u) << p.name;
            EXPECT_EQ(log[0], p.log[0] ? expand(p.log) : box) << p.name;
        } else {
            EXPECT_EQ(box, "") << p.name;
            EXPECT_TRUE(Record(c.tmpVel + "\\" + kInstall, &record, true)) << p.name;
        }
        EXPECT_EQ(Snapshot(victim), before) << p.name;
        Shell("chattr -R -i '" + UnixPath(c.dir) + "' 2>/dev/null");
    }
}

// A Linux process that waits on tmp_vel and puts a link where install.exe
// goes as soon as the writing has begun: the entry is never opened through
// it, the installation stops, and the file it leads to stays whole.
TEST(Trust, LinkRacingTheWritingIsNeverWrittenThrough) {
    // Pieces enough between the trigger and install.exe for the racer to act.
    const std::string big(8 << 20, 'b');
    for (const char* kind : {"symbolic", "hard"}) {
        std::vector<TestEntry> entries = {File("setup.zep", Description("Product X"), kTime1),
                                          File("big.bin", big, kTime1), File(kInstall, Fixture(), kTime1)};
        Case c = FreshCase((std::string("race-") + kind).c_str(), BuildPayload(entries));
        const std::string victim = MakeVictim(c);
        const std::string before = Snapshot(victim);
        const std::string report = c.dir + "\\racer.txt";
        ASSERT_TRUE(StartUnix("/usr/bin/python3 " VEL_SOURCE_DIR "/tests/launcher/link_racer.py " + UnixPath(c.temp) +
                              " setup.zep install.exe " + UnixPath(victim) + "/a.txt " + kind + " " +
                              UnixPath(report)));
        ASSERT_TRUE(Appears(report + ".ready")) << kind;
        Launcher run(c, "auto=1");
        const std::string box = TakeMessageBox(run);
        EXPECT_EQ(run.ExitCode(), 0) << kind;
        std::string outcome;
        ASSERT_TRUE(Appears(report) && vt::ReadFileBytes(report, &outcome)) << kind;
        ASSERT_EQ(outcome, "acted\n") << kind << ": the race did not happen";
        EXPECT_EQ(box, NotWritten(kInstall, vt::SystemText(ERROR_FILE_EXISTS))) << kind;
        EXPECT_EQ(LogTexts(c), std::vector<std::string>{box}) << kind;
        std::string record;
        EXPECT_FALSE(Record(c.tmpVel + "\\" + kInstall, &record, false)) << kind;
        EXPECT_EQ(Snapshot(victim), before) << kind;
    }
}

// A Windows program of the session that renames another program over
// install.exe or the pre-installation program, again and again, from the
// moment the file appears: the program started is always the one packed.
// Either the held file turns every rename away, or a rename that came in the
// instant before the hold is seen and stops the installation.
TEST(Trust, ProgramReplacedBeforeItsStartNeverRuns) {
    std::string other = Fixture();
    const size_t mark = other.find("fixture-build=ORIGINAL");
    ASSERT_NE(mark, std::string::npos);
    other.replace(mark, 22, "fixture-build=REPLACED");
    for (const char* target : {kInstall, kPreInstall}) {
        std::vector<TestEntry> entries = {File("setup.zep", Description("Product X"), kTime1),
                                          File(kPreInstall, Fixture(), kTime1), File(kInstall, Fixture(), kTime1)};
        Case c = FreshCase((std::string("replace-") + target).c_str(), BuildPayload(entries));
        const std::string replacement = c.dir + "\\other.exe";
        ASSERT_TRUE(vt::WriteFileBytes(replacement, other));
        const std::string stop = c.dir + "\\stop";
        const std::string report = c.dir + "\\racer.txt";
        std::string line = "\"" + vt::WinPath(VEL_REPLACE_RACER) + "\" \"" + c.tmpVel + "\\" + target + "\" \"" +
                           replacement + "\" \"" + stop + "\" \"" + report + "\"";
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION racer = {};
        ASSERT_TRUE(
            CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &racer));
        CloseHandle(racer.hThread);
        Launcher run(c, "auto=1");
        const std::string box = TakeMessageBox(run, 20000);
        EXPECT_EQ(run.ExitCode(), 0) << target;
        std::string record;
        const bool ran = Record(c.tmpVel + "\\" + kInstall, &record, box.empty());
        vt::WriteFileBytes(stop, "stop");
        WaitForSingleObject(racer.hProcess, 30000);
        CloseHandle(racer.hProcess);
        std::string outcome;
        ASSERT_TRUE(vt::ReadFileBytes(report, &outcome)) << target;
        unsigned long tries = 0, replaced = 0, blocked = 0, error = 0;
        ASSERT_EQ(std::sscanf(outcome.c_str(), "tries=%lu replaced=%lu blocked=%lu error=%lu", &tries, &replaced,
                              &blocked, &error),
                  4)
            << outcome;
        if (box.empty()) {
            // The racer met the held file: its renames were refused while the
            // programs ran from it.
            EXPECT_GT(blocked, 0u) << target << ": " << outcome;
            EXPECT_TRUE(ran) << target;
            EXPECT_EQ(vt::RecordValue(record, "build"), "ORIGINAL") << target;
            std::string preRecord;
            EXPECT_TRUE(Record(c.tmpVel + "\\" + kPreInstall, &preRecord, true)) << target;
            EXPECT_EQ(vt::RecordValue(preRecord, "build"), "ORIGINAL") << target;
        } else {
            EXPECT_EQ(box, NotWritten(target, "modifi\xE9 par un autre programme")) << target << ": " << outcome;
            EXPECT_FALSE(ran) << target;
        }
    }
}

// Two setups started one after the other: the second, while the first waits
// for its pre-installation program, deletes nothing and says so.
TEST(Trust, SecondSetupWhileTheFirstRunsDeletesNothing) {
    const char* holder = "AutoInst_code3hold.exe";
    Case first =
        FreshCase("lock-first", BuildPayload({File("setup.zep", Description("Product X"), kTime1),
                                              File(holder, Fixture(), kTime1), File(kInstall, Fixture(), kTime1)}));
    const std::string hold = first.dir + "\\hold";
    ASSERT_TRUE(vt::WriteFileBytes(hold, "hold"));
    SetEnvironmentVariableA("VEL_FIXTURE_HOLD", hold.c_str());
    Launcher run(first, "auto=1");
    std::string record;
    const bool waiting = Record(first.tmpVel + "\\" + holder, &record, true);
    SetEnvironmentVariableA("VEL_FIXTURE_HOLD", nullptr);
    ASSERT_TRUE(waiting);
    const std::vector<std::string> files = vt::ListNames(first.tmpVel);

    Case second = FreshCase("lock-second", BuildPayload(Product()));
    second.temp = first.temp;
    second.tmpVel = first.tmpVel;
    {
        Launcher again(second, "auto=1");
        EXPECT_EQ(TakeMessageBox(again), "Une installation est d\xE9j\xE0 en cours.\r\n"
                                         "Relancez ce programme lorsqu'elle sera termin\xE9"
                                         "e.");
        EXPECT_EQ(again.ExitCode(), 0);
    }
    EXPECT_EQ(vt::ListNames(first.tmpVel), files);
    EXPECT_EQ(LogTexts(second), std::vector<std::string>{"Installation en cours : un autre programme "
                                                         "d'installation utilise " +
                                                         first.tmpVel});
    DeleteFileA(hold.c_str());
    EXPECT_TRUE(Record(first.tmpVel + "\\" + kInstall, &record, true));
    EXPECT_EQ(run.ExitCode(), 0);
}
