// Setup programs made from velexe.exe and real payloads, run as their own
// processes under Wine: the decisions of the sequence, the dialogs as the
// user meets them, the temporary folder, and the programs started.
#include "e2e_setup_win32.h"
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace e2e;

namespace {

const char kProgressText[] = "... pr\xE9paration de l'installation ...";

bool IsConfirmation(HWND dialog) {
    return ItemText(dialog, 20).rfind("Ce programme va lancer", 0) == 0;
}

bool IsProgress(HWND dialog) {
    return ItemText(dialog, 20) == kProgressText;
}

// The screen under the window, saved as a PNG for people to look at.
void Screenshot(HWND hwnd, const char* name) {
    // A dialog waiting for the user is redrawn by its own thread first (it
    // may not have painted yet); one at work (the progress dialog serves no
    // messages while it extracts) is taken as it is.
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer)) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &answer);
        Sleep(100);
    }
    RECT r;
    if (!GetWindowRect(hwnd, &r)) {
        ADD_FAILURE() << name << ": the window was gone before its picture was taken";
        return;
    }
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        rgb[i * 3] = p[i * 4 + 2];
        rgb[i * 3 + 1] = p[i * 4 + 1];
        rgb[i * 3 + 2] = p[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::string unixFolder = UnixFolder("VEL_E2E_SCREENSHOTS", VEL_SCREENSHOT_DIR);
    std::string folder = vt::WinPath(unixFolder);
    vt::MakeFolders(folder);
    std::string path = folder + "\\" + name;
    EXPECT_TRUE(vt::WritePng(path, w, h, rgb));
    std::printf("screenshot: %s/%s (%dx%d)\n", unixFolder.c_str(), name, w, h);
}

} // namespace

// The four decisions: description only, pre-installation only, both, neither.
TEST(Setup, DescriptionOnlyStartsInstallWithTheCommandLine) {
    Case c = MakeCase("description", Packed({Pack("setup.zep", Description("Product X")),
                                             Pack("install.exe", Fixture(), kTime2), Pack("readme.txt", "Lisez-moi")}));
    Launcher run(c, "/x auto=1 /y");
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));
    EXPECT_EQ(vt::RecordValue(record, "cmdline"), "\"" + c.tmpVel + "\\install.exe\" /x auto=1 /y");
    EXPECT_EQ(vt::RecordValue(record, "winmain"), "/x auto=1 /y");
    EXPECT_EQ(vt::RecordValue(record, "cwd"), c.tmpVel);
    EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\install.exe"), kTime2);
    EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\readme.txt"), kTime1);
}

TEST(Setup, PreInstallationOnlyRunsWithoutConfirmation) {
    // Without "Install=" install.exe is never started, whatever the exit code.
    for (const char* program : {"AutoInst_code3.exe", "AutoInst_code0.exe"}) {
        Case c = MakeCase(program, Packed({Pack(program, Fixture()), Pack("install.exe", Fixture()),
                                           Pack("notes.zep", "Nom=Sans cle\r\n")}));
        Launcher run(c, "");
        EXPECT_EQ(run.ExitCode(), 0) << program;
        std::string record;
        ASSERT_TRUE(Record(c.tmpVel + "\\" + program, &record, true)) << program;
        EXPECT_EQ(vt::RecordValue(record, "cwd"), c.tmpVel);
        EXPECT_EQ(vt::Unquoted(vt::RecordValue(record, "cmdline")), c.tmpVel + "\\" + program);
        EXPECT_FALSE(Record(c.tmpVel + "\\install.exe", &record, false)) << program;
    }
}

TEST(Setup, BothStartInstallOnlyAfterANonZeroExitCode) {
    struct Step {
        const char* program;
        bool install;
    } steps[] = {
        {"AutoInst_code3.exe", true},
        {"AutoInst_code0.exe", false},
        {"AutoInst_code259.exe", true}, // the wait ends although 259 reads as "still active"
    };
    for (const Step& s : steps) {
        Case c = MakeCase(s.program, Packed({Pack("setup.zep", Description("Product X")), Pack(s.program, Fixture()),
                                             Pack("install.exe", Fixture())}));
        Launcher run(c, "auto=1");
        EXPECT_EQ(run.ExitCode(), 0) << s.program;
        std::string record;
        ASSERT_TRUE(Record(c.tmpVel + "\\" + s.program, &record, true)) << s.program;
        bool installed = Record(c.tmpVel + "\\install.exe", &record, s.install);
        EXPECT_EQ(installed, s.install) << s.program;
        if (installed) {
            EXPECT_EQ(vt::RecordValue(record, "args"), "auto=1");
        }
    }
}

TEST(Setup, NeitherShowsTheMessageAndTouchesNothing) {
    Case c = MakeCase("neither", Packed({Pack("setup.zep", "Nom=Sans cle\r\n"), Pack("install.exe", Fixture()),
                                         Pack("autoinst_lower.exe", Fixture())}));
    Launcher run(c, "auto=1");
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; });
    ASSERT_NE(box, nullptr);
    std::string message = ItemText(box, 0xFFFF);
    EXPECT_EQ(message, "Aucune information d'installation !");
    Screenshot(box, "message.png");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_FALSE(vt::Exists(c.tmpVel));
}

TEST(Setup, EmptyPayloadShowsTheMessage) {
    Case c = MakeCase("empty", BuildPayload({}));
    Launcher run(c, "");
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, 0xFFFF), "Aucune information d'installation !");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_FALSE(vt::Exists(c.tmpVel));
}

// The user's answers in the confirmation dialog.
TEST(Setup, QuitterLeavesWithoutWritingAnything) {
    Case c = MakeCase("quitter",
                      Packed({Pack("setup.zep", Description("Caf\xE9 Cr\xE8me 2.0")), Pack("install.exe", Fixture())}));
    Launcher run(c, "AUTO=1 auto = 1");
    HWND dialog = run.FindDialog(IsConfirmation);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, 20), "Ce programme va lancer l'installation de :\r\n\r\nCaf\xE9 Cr\xE8me 2.0");
    EXPECT_EQ(ItemText(dialog, 1), "OK");
    EXPECT_EQ(ItemText(dialog, 2), "Quitter");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 2)));
    EXPECT_EQ(Text(dialog), ""); // no caption
    EXPECT_EQ(GetWindowLongA(dialog, GWL_STYLE) & WS_CAPTION, WS_BORDER);
    // Centred on the screen.
    RECT r;
    GetWindowRect(dialog, &r);
    int cx = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_LE(std::abs((r.left + r.right) - cx), 2);
    Screenshot(dialog, "confirmation.png");
    PostMessageA(GetDlgItem(dialog, 2), BM_CLICK, 0, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_FALSE(vt::Exists(c.tmpVel));
}

// Laid out at the screen's DPI (the program declares itself DPI aware): the
// dialog's 57 units of height are 57 eighths of a 10-point font at that DPI
// at least (a dialog left at 96 DPI would be two thirds of that at 144).
// Whether its texts read well, the pictures show.
TEST(Setup, ConfirmationFollowsTheScreenDpi) {
    const char* given = std::getenv("VEL_E2E_DPI");
    const int dpi = given && *given ? std::atoi(given) : 96;
    Case c = MakeCase("dpi",
                      Packed({Pack("setup.zep", Description("Caf\xE9 Cr\xE8me 2.0")), Pack("install.exe", Fixture())}));
    Launcher run(c, "");
    HWND dialog = run.FindDialog(IsConfirmation);
    ASSERT_NE(dialog, nullptr);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_GE(client.bottom * 8, 57 * MulDiv(10, dpi, 72)) << client.bottom << " pixels high at " << dpi << " DPI";
    PostMessageA(GetDlgItem(dialog, 2), BM_CLICK, 0, 0);
    EXPECT_EQ(run.ExitCode(), 0);
}

TEST(Setup, OkGoesOnAndProgressDialogShows) {
    // Old files to clear make the work last long enough to be seen.
    std::vector<velpack::PackEntry> entries = {Pack("setup.zep", Description("Product X")),
                                               Pack("install.exe", Fixture())};
    Case c = MakeCase("ok", Packed(entries));
    vt::MakeFolders(c.tmpVel);
    for (int i = 0; i < 1500; ++i)
        vt::WriteFileBytes(c.tmpVel + "\\old" + std::to_string(i) + ".tmp", "old");
    Launcher run(c, "/lang=fr");
    HWND dialog = run.FindDialog(IsConfirmation);
    ASSERT_NE(dialog, nullptr);
    PostMessageA(GetDlgItem(dialog, 1), BM_CLICK, 0, 0);
    HWND progress = run.FindDialog(IsProgress, 30000, 1);
    if (progress) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(progress, 1)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(progress, 2)));
        Sleep(200); // painted by now, while the old files are still being deleted
        Screenshot(progress, "progress.png");
    } else {
        ADD_FAILURE() << "the progress dialog was not seen";
    }
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));
    EXPECT_EQ(vt::RecordValue(record, "args"), "/lang=fr");
    EXPECT_EQ(vt::ListNames(c.tmpVel), (std::vector<std::string>{"install.exe", "install.exe.ran", "setup.zep"}));
}

TEST(Setup, EnterConfirmsEscapeRefuses) {
    for (int key : {VK_RETURN, VK_ESCAPE}) {
        Case c = MakeCase(key == VK_RETURN ? "enter" : "escape",
                          Packed({Pack("setup.zep", Description("Product X")), Pack("install.exe", Fixture())}));
        Launcher run(c, "");
        HWND dialog = run.FindDialog(IsConfirmation);
        ASSERT_NE(dialog, nullptr);
        // What a key press in the dialog amounts to: the default button, or Cancel.
        PostMessageA(dialog, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
        EXPECT_EQ(run.ExitCode(), 0);
        std::string record;
        EXPECT_EQ(Record(c.tmpVel + "\\install.exe", &record, key == VK_RETURN), key == VK_RETURN);
    }
}

// The temporary folder: clearing in batches, times. Entries that cannot be
// written stop the installation (e2e_write_win32_test.cpp); a file held open
// means an installation still running and stops it before the clearing
// (e2e_failures_win32_test.cpp).
TEST(Setup, ExtractionClearsWritesAndRefuses) {
    Case c = MakeCase("extraction",
                      BuildPayload({File("setup.zep", Description("Product X"), kTime1),
                                    File("install.exe", Fixture(), kTime2, 1), File("late.txt", "written", kTime2)}));

    vt::MakeFolders(c.tmpVel + "\\sub");
    for (int i = 0; i < 45; ++i)
        vt::WriteFileBytes(c.tmpVel + "\\old" + std::to_string(i) + ".tmp", "old");
    vt::WriteFileBytes(c.tmpVel + "\\sub\\inner.txt", "inner");
    vt::WriteFileBytes(c.tmpVel + "\\.dotfile", "dot");
    vt::WriteFileBytes(c.tmpVel + "\\late.txt", "stale");
    vt::WriteFileBytes(c.tmpVel + "\\readonly.dat", "read-only");
    SetFileAttributesA((c.tmpVel + "\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY);

    Launcher run(c, "auto=1");
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    EXPECT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));

    if (vt::Elevated()) {
        // What the clearing leaves alone is kept, moved aside with the old
        // folder: an elevated install.exe finds nothing beside it.
        EXPECT_EQ(vt::ListNames(c.tmpVel),
                  (std::vector<std::string>{"install.exe", "install.exe.ran", "late.txt", "setup.zep"}));
        const std::vector<std::string> aside = vt::NamesStartingWith(c.temp, "tmp_vel.");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(vt::ListNames(c.temp + "\\" + aside[0]), (std::vector<std::string>{".dotfile", "sub"}));
        EXPECT_TRUE(vt::Exists(c.temp + "\\" + aside[0] + "\\sub\\inner.txt"));
    } else {
        EXPECT_EQ(vt::ListNames(c.tmpVel), (std::vector<std::string>{".dotfile", "install.exe", "install.exe.ran",
                                                                     "late.txt", "setup.zep", "sub"}));
        EXPECT_TRUE(vt::Exists(c.tmpVel + "\\sub\\inner.txt"));
    }
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(c.tmpVel + "\\late.txt", &bytes));
    EXPECT_EQ(bytes, "written");
    EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\late.txt"), kTime2);
    EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\setup.zep"), kTime1);
    EXPECT_EQ(vt::LastWriteTime(c.tmpVel + "\\install.exe"), kTime2);
    ASSERT_TRUE(vt::ReadFileBytes(c.tmpVel + "\\install.exe", &bytes));
    EXPECT_EQ(bytes, Fixture());
}

TEST(Setup, TemporaryFolderThatCannotBeMadeStartsNothing) {
    Case c = MakeCase("blocked", Packed({Pack("AutoInst_code3.exe", Fixture())}));
    vt::WriteFileBytes(c.tmpVel, "a file where the folder should be");
    Launcher run(c, "");
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, 0xFFFF), c.tmpVel + " n'est pas un dossier !");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(c.tmpVel, &bytes));
    EXPECT_EQ(bytes, "a file where the folder should be");
}

// Texts that would not fit are refused, never cut.
TEST(Setup, LongCommandLineReachesInstallWhole) {
    Case c =
        MakeCase("longline", Packed({Pack("setup.zep", Description("Product X")), Pack("install.exe", Fixture())}));
    std::string line = "auto=1 " + std::string(480, 'x') + " end";
    ASSERT_GT(line.size(), 255u);
    ASSERT_LT(line.size(), 512u);
    Launcher run(c, line);
    EXPECT_EQ(run.ExitCode(), 0);
    std::string record;
    ASSERT_TRUE(Record(c.tmpVel + "\\install.exe", &record, true));
    EXPECT_EQ(vt::RecordValue(record, "args"), line);
}

TEST(Setup, ProgramPathTooLongStartsNothing) {
    std::string program = "AutoInst_" + std::string(40, 'p') + "code3.exe";
    Case c = MakeCase("longpath", Packed({Pack("setup.zep", Description("Product X")), Pack(program, Fixture()),
                                          Pack("install.exe", Fixture())}));
    // A temporary path that still takes "tmp_vel\*.*" but not the program's
    // name behind it: refused before anything is cleared or written.
    std::string temp = c.temp + "\\" + std::string(236 - c.temp.size(), 't');
    vt::MakeFolders(temp);
    Case longer = c;
    longer.temp = temp;
    longer.tmpVel = temp + "\\tmp_vel";
    Launcher run(longer, "auto=1");
    HWND box = run.FindDialog([](HWND h) { return Text(h) == kTitle; });
    ASSERT_NE(box, nullptr);
    const std::string whole = "Le chemin " + longer.tmpVel + "\\" + program + " est trop long !";
    // The box shows 255 characters: the path's middle is left out.
    const std::string shown = ItemText(box, 0xFFFF);
    EXPECT_EQ(shown.substr(0, 40), whole.substr(0, 40));
    EXPECT_EQ(shown.substr(shown.size() - 80), whole.substr(whole.size() - 80));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(LogTexts(longer), std::vector<std::string>{whole});
    EXPECT_FALSE(vt::Exists(longer.tmpVel + "\\setup.zep"));
    std::string record;
    EXPECT_FALSE(Record(longer.tmpVel + "\\install.exe", &record, false));
}
