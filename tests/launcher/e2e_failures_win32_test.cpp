// Setup programs under Wine meeting what goes wrong on real machines: a
// damaged payload, a temporary path with a blank, programs that cannot be
// started, and long command lines. Each case checks the disk, the programs
// that ran with their command lines, the message box and the log file.
#include "e2e_setup_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

const char kDamagedText[] = "Le programme d'installation est endommag\xE9 !";

// The launcher's message box: found, its text read, closed with OK.
std::string TakeMessageBox(Launcher& run) {
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; });
    if (!box)
        return "<no message box>";
    std::string text = ItemText(box, 0xFFFF);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return text;
}

} // namespace

// A payload damaged anywhere: the message box, and nothing cleared, written or
// started, even where the damage lies behind the entries the sequence needs.
TEST(Failures, DamagedPayloadTouchesNothing) {
    TestEntry badCheckword = Entry("readme.txt", "Lisez-moi");
    badCheckword.checkwordXor = 1;
    const std::vector<TestEntry> sound = {Entry("setup.zep", Description("Product X")),
                                          Entry("install.exe", Fixture())};
    const std::string soundPayload = BuildPayload(sound);
    struct Damage {
        const char* name;
        std::string payload;
        std::string report;
    } cases[] = {
        {"checkword", BuildPayload({sound[0], sound[1], badCheckword}), "Checkword erreur"},
        {"cut", soundPayload.substr(0, soundPayload.size() - 100),
         "Archive endommag\xE9"
         "e : entr\xE9"
         "e 1 hors du conteneur"},
        {"escaping", BuildPayload({sound[0], sound[1], Entry("..\\escaped.txt", "out")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : ..\\escaped.txt (caract\xE8re interdit)"},
        {"preinstall", BuildPayload({sound[0], sound[1], Entry("AutoInst_x\\..\\..\\y.exe", Fixture())}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : AutoInst_x\\..\\..\\y.exe (caract\xE8re interdit)"},
        // Windows drops a trailing dot or blank: the second would be written
        // over install.exe and started instead.
        {"dot", BuildPayload({sound[0], sound[1], Entry("install.exe.", "not the program")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : install.exe. (point ou espace final)"},
        {"blank", BuildPayload({sound[0], sound[1], Entry("install.exe ", "not the program")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : install.exe  (point ou espace final)"},
        {"twice", BuildPayload({sound[0], sound[1], Entry("Install.EXE", "not the program")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : Install.EXE (m\xEAme fichier que install.exe)"},
        // Devices: the bytes would go to a port or nowhere.
        {"port", BuildPayload({sound[0], sound[1], Entry("COM1", "ATDT")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : COM1 (nom de p\xE9riph\xE9rique Windows)"},
        {"nothing", BuildPayload({sound[0], sound[1], Entry("nul.txt", "lost")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : nul.txt (nom de p\xE9riph\xE9rique Windows)"},
        // The log line carries the terminal sequence escaped.
        {"escape", BuildPayload({sound[0], sound[1], Entry("a\x1B]0;t\x07.txt", "x")}),
         "Archive endommag\xE9"
         "e : nom d'entr\xE9"
         "e refus\xE9 : a\\x1B]0;t\\x07.txt (caract\xE8re de contr\xF4le)"},
    };
    for (const Damage& d : cases) {
        Case c = MakeCase(d.name, d.payload);
        vt::MakeFolders(c.tmpVel);
        ASSERT_TRUE(vt::WriteFileBytes(c.tmpVel + "\\old.tmp", "left by an earlier run"));
        // Where the pre-installation program's name leads from tmp_vel.
        ASSERT_TRUE(vt::WriteFileBytes(c.temp + "\\y.exe", Fixture()));
        Launcher run(c, "auto=1");
        EXPECT_EQ(TakeMessageBox(run), kDamagedText) << d.name;
        EXPECT_EQ(run.ExitCode(), 0) << d.name;
        EXPECT_EQ(vt::ListNames(c.tmpVel), std::vector<std::string>{"old.tmp"}) << d.name;
        EXPECT_EQ(vt::ListNames(c.temp), (std::vector<std::string>{"tmp_vel", "y.exe"})) << d.name;
        EXPECT_EQ(LogTexts(c), std::vector<std::string>{d.report}) << d.name;
    }
}

// A user name with a blank, and a program at the first blank: the programs
// that run are the payload's, each with its own command line.
TEST(Failures, BlankInTheTemporaryPath) {
    const char* preInstall = "AutoInst_code3.exe";
    Case c = MakeCase("blank", Packed({Pack("setup.zep", Description("Product X")), Pack(preInstall, Fixture()),
                                       Pack("install.exe", Fixture())}));
    c.temp = c.dir + "\\John Smith\\Temp";
    c.tmpVel = c.temp + "\\tmp_vel";
    vt::MakeFolders(c.temp);
    const std::string planted = c.dir + "\\John.exe";
    ASSERT_TRUE(vt::WriteFileBytes(planted, Fixture()));
    const std::string line = "auto=1 /dir=\"C:\\Program Files\\X\"  /y";
    Launcher run(c, line);
    EXPECT_EQ(run.ExitCode(), 0);

    std::string record;
    ASSERT_TRUE(Record(c.tmpVel + "\\" + preInstall, &record, true));
    EXPECT_EQ(vt::RecordValue(record, "cmdline"), "\"" + c.tmpVel + "\\" + preInstall + "\"");
    EXPECT_EQ(vt::RecordValue(record, "winmain"), "");
    ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));
    EXPECT_EQ(vt::RecordValue(record, "cmdline"), "\"" + c.tmpVel + "\\install.exe\" " + line);
    EXPECT_EQ(vt::RecordValue(record, "winmain"), line);
    EXPECT_EQ(vt::RecordValue(record, "cwd"), c.tmpVel);
    EXPECT_FALSE(Record(planted, &record, false)) << vt::RecordValue(record, "cmdline");
    EXPECT_TRUE(LogTexts(c).empty());
}

// A program that cannot be started: the message box naming it, the report,
// and nothing started behind it. The files stay written.
TEST(Failures, StartThatFailsIsShown) {
    const std::string notAProgram = "this is no program";
    struct Start {
        const char* name;
        std::vector<velpack::PackEntry> entries;
        std::string shown;
        std::string report;
    } cases[] = {
        {"install",
         {Pack("setup.zep", Description("Product X")), Pack("install.exe", notAProgram)},
         "install.exe",
         "Erreur WinExec 193"},
        {"preinstall",
         {Pack("setup.zep", Description("Product X")), Pack("AutoInst_text.exe", notAProgram),
          Pack("install.exe", Fixture())},
         "AutoInst_text.exe",
         "Erreur CreateProcess 193"},
    };
    for (const Start& s : cases) {
        Case c = MakeCase(s.name, Packed(s.entries));
        Launcher run(c, "auto=1");
        EXPECT_EQ(TakeMessageBox(run), "Impossible de lancer " + s.shown + " !") << s.name;
        EXPECT_EQ(run.ExitCode(), 0) << s.name;
        EXPECT_TRUE(vt::Exists(c.tmpVel + "\\setup.zep")) << s.name;
        std::string record;
        EXPECT_FALSE(Record(c.tmpVel + "\\install.exe", &record, false)) << s.name;
        EXPECT_EQ(LogTexts(c), std::vector<std::string>{s.report}) << s.name;
    }
}

// Command lines longer than 511 characters reach install.exe whole; "auto=1"
// at their start still confirms.
TEST(Failures, LongCommandLinesReachInstallWhole) {
    for (size_t length : {600u, 8000u}) {
        std::string line = "auto=1";
        for (size_t i = 0; line.size() < length; ++i)
            line += " /opt" + std::to_string(i) + "=" + std::string(i % 7, 'v');
        line.resize(length);
        std::string name = "line" + std::to_string(length);
        Case c = MakeCase(name.c_str(),
                          Packed({Pack("setup.zep", Description("Product X")), Pack("install.exe", Fixture())}));
        Launcher run(c, line);
        EXPECT_EQ(run.ExitCode(), 0) << length;
        std::string record;
        ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true)) << length;
        EXPECT_EQ(vt::RecordValue(record, "winmain"), line) << length;
        EXPECT_TRUE(LogTexts(c).empty()) << length;
    }
}

// A file of tmp_vel that every listing brings back (deleted while another
// handle holds it open): the clearing ends and the installation goes on.
TEST(Failures, FileThatKeepsComingBackDoesNotStopTheSetup) {
    Case c = MakeCase("again", Packed({Pack("setup.zep", Description("Product X")), Pack("install.exe", Fixture())}));
    vt::MakeFolders(c.tmpVel);
    const std::string held = c.tmpVel + "\\held.dat";
    ASSERT_TRUE(vt::WriteFileBytes(held, "held"));
    HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileA(held.c_str()));
    Launcher run(c, "auto=1");
    long exitCode = run.ExitCode(30000);
    CloseHandle(h);
    EXPECT_EQ(exitCode, 0);
    std::string record;
    ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));
    EXPECT_EQ(vt::RecordValue(record, "winmain"), "auto=1");
    EXPECT_EQ(vt::ListNames(c.tmpVel), (std::vector<std::string>{"install.exe", "install.exe.ran", "setup.zep"}));
    const std::vector<std::string> log = LogTexts(c);
    if (vt::Elevated()) {
        // Made anew, the old folder with the held file moved aside.
        const std::string moved = "Dossier " + c.tmpVel + " d\xE9plac\xE9 vers " + c.tmpVel + ".";
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].substr(0, moved.size()), moved);
    } else {
        EXPECT_TRUE(log.empty());
    }
}

// An installation that still runs from tmp_vel: the same setup started again
// and another product's setup clear nothing, write nothing and start nothing;
// the running installation's files stay whole.
TEST(Failures, RunningInstallationIsNeverCleared) {
    const std::string data(50000, 'd');
    Case first = MakeCase("running", Packed({Pack("setup.zep", Description("Product X")),
                                             Pack("install.exe", Fixture()), Pack("data.bin", data)}));
    const std::string hold = first.dir + "\\hold";
    ASSERT_TRUE(vt::WriteFileBytes(hold, "hold"));
    SetEnvironmentVariableA("VEL_FIXTURE_HOLD", hold.c_str());
    Launcher run(first, "auto=1");
    std::string record;
    const bool running = Record(first.tmpVel + "\\install.exe", &record, true);
    SetEnvironmentVariableA("VEL_FIXTURE_HOLD", nullptr);
    ASSERT_TRUE(running);
    EXPECT_EQ(run.ExitCode(), 0);
    const std::vector<std::string> files = {"data.bin", "install.exe", "install.exe.ran", "setup.zep"};
    ASSERT_EQ(vt::ListNames(first.tmpVel), files);

    Case other = MakeCase("running-other", Packed({Pack("other.zep", Description("Product Y")),
                                                   Pack("install.exe", Fixture()), Pack("y.txt", "y")}));
    other.temp = first.temp;
    other.tmpVel = first.tmpVel;
    for (const Case* c : {&first, &other}) {
        Launcher again(*c, "auto=1");
        EXPECT_EQ(TakeMessageBox(again), "Une installation est d\xE9j\xE0 en cours.\r\n"
                                         "Relancez ce programme lorsqu'elle sera termin\xE9"
                                         "e.")
            << c->setup;
        EXPECT_EQ(again.ExitCode(), 0);
        EXPECT_EQ(vt::ListNames(first.tmpVel), files) << c->setup;
        EXPECT_EQ(LogTexts(*c),
                  std::vector<std::string>{"Installation en cours : " + first.tmpVel + "\\install.exe est utilis\xE9"})
            << c->setup;
    }
    std::string bytes;
    EXPECT_TRUE(vt::ReadFileBytes(first.tmpVel + "\\data.bin", &bytes));
    EXPECT_EQ(bytes, data);
    EXPECT_TRUE(vt::ReadFileBytes(first.tmpVel + "\\install.exe.ran", &bytes));
    EXPECT_EQ(bytes, record);
    EXPECT_TRUE(vt::ReadFileBytes(first.tmpVel + "\\install.exe", &bytes));
    EXPECT_EQ(bytes, Fixture());
    DeleteFileA(hold.c_str());
}

// Each way the setup stops before anything is cleared: the box names what is
// wrong, the log says the same, tmp_vel keeps what it held and nothing starts.
TEST(Failures, EveryStopBeforeClearingIsShown) {
    const std::string stale(60, 's');
    struct Stop {
        const char* name;
        size_t tempLength;     // the temporary path's length; 0: a missing folder
        bool tmpVelIsFile;     // a file named tmp_vel in the way
        bool staleTooLong;     // a file left in tmp_vel whose path is too long
        const char* shownHead; // the box's text, where it starts
        std::string shownTail; // and what it holds behind
    } stops[] = {
        {"gone", 0, false, false, "Le dossier ", "\\tmp_vel n'a pas pu \xEAtre cr\xE9\xE9 : "},
        {"file", 0, true, false, "", "\\tmp_vel n'est pas un dossier !"},
        {"temp244", 244, false, false, "Le chemin ", "\\tmp_vel\\install.exe est trop long !"},
        {"temp238", 238, false, false, "Le chemin ", "\\tmp_vel\\install.exe est trop long !"},
        {"stale", 190, false, true, "Le fichier ",
         "\\tmp_vel\\" + stale + " n'a pas pu \xEAtre supprim\xE9 : chemin trop long"},
    };
    for (const Stop& s : stops) {
        Case c =
            MakeCase(s.name, Packed({Pack("setup.zep", Description("Product X")), Pack("install.exe", Fixture())}));
        if (s.tempLength == 0 && !s.tmpVelIsFile) {
            c.temp = c.dir + "\\gone\\Temp";
        } else if (s.tempLength > 0) {
            c.temp += "\\" + std::string(s.tempLength - c.temp.size() - 1, 't');
            vt::MakeFolders(c.temp);
        }
        c.tmpVel = c.temp + "\\tmp_vel";
        std::vector<std::string> kept;
        if (s.tmpVelIsFile) {
            ASSERT_TRUE(vt::WriteFileBytes(c.tmpVel, "in the way"));
        }
        if (s.staleTooLong) {
            vt::MakeFolders(c.tmpVel);
            ASSERT_TRUE(vt::WriteFileBytes(c.tmpVel + "\\old.txt", "old"));
            ASSERT_TRUE(SetCurrentDirectoryA(c.tmpVel.c_str()));
            ASSERT_TRUE(vt::WriteFileBytes(stale, "stale"));
            SetCurrentDirectoryA(c.dir.c_str());
            kept = {"old.txt", stale};
        }
        Launcher run(c, "auto=1");
        const std::string shown = TakeMessageBox(run);
        EXPECT_EQ(run.ExitCode(), 0) << s.name;
        const std::vector<std::string> log = LogTexts(c);
        ASSERT_EQ(log.size(), 1u) << s.name;
        const std::string head = s.shownHead + (s.tmpVelIsFile || s.tempLength == 0 ? c.tmpVel : c.temp);
        EXPECT_EQ(log[0].substr(0, head.size()), head) << s.name;
        EXPECT_NE(log[0].find(s.shownTail), std::string::npos) << s.name << ": " << log[0];
        // The box holds 255 characters: the middle of a longer path is left out.
        if (log[0].size() <= 255) {
            EXPECT_EQ(shown, log[0]) << s.name;
        } else {
            EXPECT_EQ(shown.substr(0, 40), log[0].substr(0, 40)) << s.name;
            EXPECT_EQ(shown.substr(shown.size() - 40), log[0].substr(log[0].size() - 40)) << s.name;
            EXPECT_NE(shown.find("..."), std::string::npos) << s.name;
        }
        if (s.tmpVelIsFile) {
            std::string bytes;
            EXPECT_TRUE(vt::ReadFileBytes(c.tmpVel, &bytes));
            EXPECT_EQ(bytes, "in the way");
        } else if (vt::IsFolder(c.tmpVel)) {
            EXPECT_EQ(vt::ListNames(c.tmpVel), kept) << s.name;
        }
        std::string record;
        EXPECT_FALSE(Record(c.tmpVel + "\\install.exe", &record, false)) << s.name;
        if (s.staleTooLong) {
            // Gone by its short name, so that the next run starts afresh.
            SetCurrentDirectoryA(c.tmpVel.c_str());
            DeleteFileA(stale.c_str());
            SetCurrentDirectoryA(c.dir.c_str());
        }
    }
}
