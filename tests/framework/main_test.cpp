// The application object, its loop and pump, the instance, registered
// messages, timers, the control colours and the executable's exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "framework/exports_win32.h"
#include "framework/main_win32.h"
#include "framework/palette_win32.h"
#include "framework/periode.h"
#include "framework/startup.h"
#include "child_win32.h"
#include "slots.h"
#include "test_helpers_win32.h"

// Allocation that can be told to refuse, for the main window object.
static bool failNothrowNew = false;
// While failNothrowNew is set, every nothrow new returns null. Otherwise it uses malloc, with size
// 0 raised to 1 so the pointer is not null. MainWindowThatCannotBeMadeEndsTheRun relies on the
// default main window object coming from this form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowNew)
        return nullptr;
    return std::malloc(size ? size : 1);
}
// Frees what the nothrow new above took from malloc.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Log of main window and application steps, cleared by the fixture and by AppWithMainWindow.
std::vector<std::string> calls;

class MainRecorder : public MAIN_FENETRE {
  public:
    explicit MainRecorder(const char* title) : MAIN_FENETRE(title) {}
    ~MainRecorder() override { calls.push_back("~main"); }
    // With postStart set, the posted command 400 drives a run to its end: Command turns it into
    // WM_CLOSE.
    void AfterCreate() override {
        calls.push_back("AfterCreate");
        if (postStart)
            PostMessageA(hwnd, WM_COMMAND, 400, 0);
    }
    void Command(FEN_MESSAGE& msg) override {
        calls.push_back("Command " + std::to_string(msg.wParam & 0xFFFF));
        // The WM_CLOSE posted here leads to BeforeQuit and the end of the loop, as
        // RunDrivesTheHiddenMainWindowToTheEnd expects.
        if ((msg.wParam & 0xFFFF) == 400)
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
    }
    void OnKeyDown(FEN_MESSAGE& msg) override { calls.push_back("KeyDown " + std::to_string(msg.wParam)); }
    void OnChar(FEN_MESSAGE& msg) override { calls.push_back("Char " + std::to_string(msg.wParam)); }
    void BeforeQuit() override { calls.push_back("BeforeQuit"); }
    void OnOtherMessage(FEN_MESSAGE& msg) override {
        // 0xC000 and above is the registered-message range, so the application message is not
        // logged as a user message.
        if (msg.message >= WM_USER && msg.message < 0xC000)
            calls.push_back("User " + std::to_string(msg.message - WM_USER));
        MAIN_FENETRE::OnOtherMessage(msg);
    }
    bool postStart = true;
};

class TestApp : public MAIN {
  public:
    explicit TestApp(const char* name, int32_t show = SW_HIDE)
        : MAIN(name, GetModuleHandleA(nullptr), nullptr, nullptr, show) {}
    // With useDefault, MAIN makes its own main window; otherwise a MainRecorder is made, stored as
    // mainWindow, created and shown with showMode.
    void CreateMainWindow() override {
        if (useDefault) {
            MAIN::CreateMainWindow();
            return;
        }
        MainRecorder* w = new MainRecorder(appName);
        w->postStart = postStart;
        mainWindow = w;
        w->Create();
        ShowWindow(w->hwnd, showMode);
    }
    int IsSingleInstance() override { return single; }
    // Writes handOverValue and returns handOver. HandOverToTheRunningInstance shows 0 reaching the
    // running window as wParam 1 and 1 as wParam 2, both with lParam 77.
    int PrepareHandOver(uint32_t* value) override {
        calls.push_back("PrepareHandOver");
        *value = handOverValue;
        return handOver;
    }
    void ShowMainWindow(uint32_t value) override { calls.push_back("ShowMainWindow " + std::to_string(value)); }
    void ReceiveHandOver(uint32_t value) override { calls.push_back("ReceiveHandOver " + std::to_string(value)); }
    bool useDefault = false;
    bool postStart = true;
    int single = 0;
    int handOver = 0;
    uint32_t handOverValue = 0;
};

class MainTest : public FrameworkTest {
  protected:
    // QuitReceived is static and a pump leaves it set, so it is cleared before and after each
    // test.
    void SetUp() override {
        FrameworkTest::SetUp();
        calls.clear();
        MAIN::QuitReceived = false;
    }
    void TearDown() override {
        FrameworkTest::TearDown();
        MAIN::QuitReceived = false;
        // Cleared here too, so a test that fails midway does not leave every nothrow new refusing.
        failNothrowNew = false;
    }
};

// An application with its main window made and no loop run, the calls
// recorded so far forgotten; the window (when still there) and its object go
// with it.
struct AppWithMainWindow {
    // postStart is false, so no command 400 is posted and the window stays up for the test.
    explicit AppWithMainWindow(const char* name) : app(name) {
        app.postStart = false;
        app.CreateMainWindow();
        main = app.mainWindow->hwnd;
        calls.clear(); // what the making recorded
    }
    // Destroys the window only if a loop test has not already closed it, then drains leftover
    // posted messages so none reach the next test, then deletes the object.
    ~AppWithMainWindow() {
        if (IsWindow(main))
            DestroyWindow(main);
        DrainQueue();
        delete app.mainWindow;
        app.mainWindow = nullptr;
    }
    TestApp app;
    HWND main;
};

// The constructor makes the app current in three places; Run makes the window, loops and destroys
// it. It leaves mainWindow null and BackBrush released.
TEST_F(MainTest, RunDrivesTheHiddenMainWindowToTheEnd) {
    TestApp app("VelTestRun");
    EXPECT_EQ(MAIN::Current, &app);
    EXPECT_EQ(MAIN_INSTANCE::Current, &app);
    EXPECT_EQ(APPLI_MSG::Head, &app);
    EXPECT_STREQ(app.appName, "VelTestRun");
    EXPECT_EQ(app.result, 0);
    QuitGuard guard(20000);
    app.Run();
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate", "Command 400", "BeforeQuit", "~main"}));
    EXPECT_EQ(app.mainWindow, nullptr);
    EXPECT_EQ(PALETTE::BackBrush, nullptr); // released with the main window object
}

// Leaving scope empties both current pointers and restores the list head to what it was before.
TEST_F(MainTest, DestructionEmptiesTheCurrentPointersAndUnlinks) {
    APPLI_MSG* head = APPLI_MSG::Head;
    {
        TestApp app("VelTestLife");
        EXPECT_EQ(APPLI_MSG::Head, &app);
    }
    EXPECT_EQ(MAIN::Current, nullptr);
    EXPECT_EQ(MAIN_INSTANCE::Current, nullptr);
    EXPECT_EQ(APPLI_MSG::Head, head);
}

// Run blocks this thread, so a second thread polls for the window by class and title for up to
// 1000 × 10 ms. It waits up to 500 × 10 ms for it to show, reads its style, then posts WM_CLOSE to
// end Run.
TEST_F(MainTest, DefaultMainWindowIsShownWithTheShowMode) {
    TestApp app("VelTestDefaultMain", SW_SHOWNOACTIVATE);
    app.useDefault = true;
    LONG style = 0;
    BOOL visible = FALSE;
    std::thread closer([&] {
        HWND found = nullptr;
        for (int i = 0; i < 1000 && !found; ++i) {
            found = FindWindowA("OW_MAIN", "VelTestDefaultMain");
            if (!found)
                Sleep(10);
        }
        // The window is made first and shown right after.
        for (int i = 0; found && i < 500 && !IsWindowVisible(found); ++i)
            Sleep(10);
        if (found) {
            style = GetWindowLongA(found, GWL_STYLE);
            visible = IsWindowVisible(found);
            PostMessageA(found, WM_CLOSE, 0, 0);
        }
    });
    QuitGuard guard(20000);
    app.Run();
    // Joined only after Run returns, when the thread's WM_CLOSE has ended it.
    closer.join();
    EXPECT_FALSE(guard.Fired());
    EXPECT_TRUE(visible);
    // Every bit of the mask must be set in the default window's style.
    EXPECT_EQ(style & 0x00CF0000, 0x00CF0000);
}

// With the window object refused, Run must return at once (well under the 5000 ms guard) with
// mainWindow null rather than loop with no window.
TEST_F(MainTest, MainWindowThatCannotBeMadeEndsTheRun) {
    TestApp app("VelTestNoMain");
    app.useDefault = true;
    failNothrowNew = true;
    QuitGuard guard(5000);
    DWORD start = GetTickCount();
    app.Run();
    failNothrowNew = false;
    EXPECT_FALSE(guard.Fired());
    EXPECT_LT(GetTickCount() - start, 4000u);
    EXPECT_EQ(app.mainWindow, nullptr);
}

TEST_F(MainTest, WaitServesPostedMessagesForAtLeastItsTime) {
    AppWithMainWindow made("VelTestWait");
    TestApp& app = made.app;
    HWND main = made.main;
    // One message is posted before Wait; the thread posts another at about 40 ms, inside the 100
    // ms wait, and both must be served.
    PostMessageA(main, WM_USER + 1, 0, 0);
    std::thread late([main] {
        Sleep(40);
        PostMessageA(main, WM_USER + 2, 0, 0);
    });
    uint32_t before = MAIN::ClockMs();
    MAIN_INSTANCE::Current->Wait(100);
    uint32_t after = MAIN::ClockMs();
    late.join();
    EXPECT_GE(after - before, 100u);
    EXPECT_EQ(calls, (std::vector<std::string>{"User 1", "User 2"}));

    calls.clear();
    for (int i = 3; i <= 5; ++i)
        PostMessageA(main, WM_USER + i, 0, 0);
    // existing comment covers it.
    app.Wait(0); // pumps once: everything waiting is served
    EXPECT_EQ(calls, (std::vector<std::string>{"User 3", "User 4", "User 5"}));
}

// The pump takes the WM_QUIT and sets QuitReceived; MessageLoop must then return at once, not
// block on an empty queue.
TEST_F(MainTest, QuitTakenByAPumpEndsTheLoopWithoutWaiting) {
    TestApp app("VelTestQuit");
    PostQuitMessage(0);
    app.PumpMessages();
    EXPECT_TRUE(MAIN::QuitReceived);
    QuitGuard guard(3000);
    DWORD start = GetTickCount();
    app.MessageLoop(); // nothing waits in the queue
    EXPECT_FALSE(guard.Fired());
    EXPECT_LT(GetTickCount() - start, 2000u);
}

// WM_CLOSE leads to BeforeQuit and the end of the loop, so WM_USER+9, queued behind it, is never
// handled.
TEST_F(MainTest, LoopEndsOnQuitPostedByAHandler) {
    AppWithMainWindow made("VelTestLoopQuit");
    TestApp& app = made.app;
    HWND main = made.main;
    PostMessageA(main, WM_USER + 1, 0, 0);
    PostMessageA(main, WM_CLOSE, 0, 0);
    PostMessageA(main, WM_USER + 9, 0, 0); // after the quit: never handled
    QuitGuard guard(10000);
    app.MessageLoop();
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(calls, (std::vector<std::string>{"User 1", "BeforeQuit"}));
}

// With dialogWindow set, a pump pass that takes a message for that box stops there, leaving the
// main window's message queued for the next pass.
TEST_F(MainTest, DialogMessageEndsAPumpPass) {
    AppWithMainWindow made("VelTestDialogPump");
    TestApp& app = made.app;
    HWND main = made.main;
    HWND box =
        CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(box, nullptr);
    // The box is a plain window of the standard dialog class, used only as the app's dialogWindow.
    app.dialogWindow = box;
    calls.clear();
    PostMessageA(box, WM_USER + 20, 0, 0);
    PostMessageA(main, WM_USER + 1, 0, 0);
    app.PumpMessages();
    EXPECT_TRUE(calls.empty());
    MSG msg;
    // The main window's message is still queued after the first pass.
    EXPECT_TRUE(PeekMessageA(&msg, main, 0, 0, PM_NOREMOVE));
    app.PumpMessages();
    EXPECT_EQ(calls, (std::vector<std::string>{"User 1"}));
    // The loop goes on past a dialog message.
    PostMessageA(box, WM_USER + 20, 0, 0);
    PostMessageA(main, WM_USER + 2, 0, 0);
    PostMessageA(main, WM_CLOSE, 0, 0);
    QuitGuard guard(10000);
    app.MessageLoop();
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(calls, (std::vector<std::string>{"User 1", "User 2", "BeforeQuit"}));
    // Cleared before the box is destroyed, so the app holds no dead handle.
    app.dialogWindow = nullptr;
    DestroyWindow(box);
}

// With a table, the key becomes command 600 and TranslateMessage is skipped: no Char, though the
// key-down is still dispatched. Without a table, the key-down is followed by Char 97 (lowercase a,
// no shift).
TEST_F(MainTest, TranslatedAcceleratorSkipsTranslateMessage) {
    AppWithMainWindow made("VelTestAccel");
    TestApp& app = made.app;
    HWND main = made.main;
    // The virtual key A maps to command 600.
    ACCEL accel = {FVIRTKEY, 'A', 600};
    struct Case {
        bool withTable;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, {"Command 600", "KeyDown 65"}},
        {false, {"KeyDown 65", "Char 97"}},
    };
    for (const Case& test : cases) {
        HACCEL table = test.withTable ? CreateAcceleratorTableA(&accel, 1) : nullptr;
        app.accelerators = table;
        calls.clear();
        // The lParam puts a repeat count of 1 in its low word and a scan code in bits 16 to 23,
        // which TranslateMessage reads to make the character.
        PostMessageA(main, WM_KEYDOWN, 'A', 0x001E0001);
        app.PumpMessages();
        // A second pass serves the WM_CHAR that TranslateMessage posted during the first.
        app.PumpMessages();
        EXPECT_EQ(calls, test.expected);
        app.accelerators = nullptr;
        if (table)
            DestroyAcceleratorTable(table);
    }
}

// wParam 0xFFFF is a search: one from our own main window is ignored, and one from another window
// is answered by sending 256 back. 256 from another window records it as otherInstance; 1 and 2
// show or hand over lParam; anything else, including 0x10001, does nothing.
TEST_F(MainTest, AnswersToTheApplicationMessage) {
    AppWithMainWindow made("VelTestAnswers");
    TestApp& app = made.app;
    HWND main = made.main;
    // A window standing for another instance's main window.
    struct OtherWindow : FENETRE {
        OtherWindow() : FENETRE(nullptr, "other", nullptr) { style = WS_POPUP; }
        void OnOtherMessage(FEN_MESSAGE& msg) override {
            if (msg.message >= 0xC000)
                calls.push_back("other got " + std::to_string(msg.wParam) + (msg.lParam ? " from main" : ""));
            FENETRE::OnOtherMessage(msg);
        }
    };
    OtherWindow* other = new OtherWindow();
    ASSERT_NE(other->Create(), nullptr);
    LPARAM mainL = reinterpret_cast<LPARAM>(main);
    LPARAM otherL = reinterpret_cast<LPARAM>(other->hwnd);
    struct Case {
        const char* name;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<std::string> expected;
        HWND otherInstance;
    };
    const Case cases[] = {
        {"search from ourselves", 0xFFFF, mainL, {}, nullptr},
        {"search from another", 0xFFFF, otherL, {"other got 256 from main"}, nullptr},
        {"answer naming the receiver", 256, mainL, {}, nullptr},
        {"answer from another", 256, otherL, {}, other->hwnd},
        {"show", 1, 1234, {"ShowMainWindow 1234"}, nullptr},
        {"hand-over", 2, 99, {"ReceiveHandOver 99"}, nullptr},
        {"anything else", 3, 5, {}, nullptr},
        {"high bits count", 0x10001, 5, {}, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        calls.clear();
        // Reset so each case shows only what it set.
        app.otherInstance = nullptr;
        // The other window's log is checked with no pumping, so the reply must reach it during
        // this SendMessageA.
        EXPECT_EQ(SendMessageA(main, app.number, test.wParam, test.lParam), 0);
        EXPECT_EQ(calls, test.expected);
        EXPECT_EQ(app.otherInstance, test.otherInstance);
    }
    DestroyWindow(other->hwnd);
}

// The registered log message carries a channel code in wParam's low word and a text pointer in
// lParam. The text goes to that channel and to channel 0, only once when the code is 0, and a null
// or unreadable pointer gives an empty text.
TEST_F(MainTest, LogReceiverPassesTextsToTheChannels) {
    AppWithMainWindow made("VelTestLogMess");
    HWND main = made.main;
    UINT logMessage = RegisterWindowMessageA("VelPassLogMess");
    ASSERT_NE(LogReceiver(), nullptr);
    EXPECT_EQ(LogReceiver()->number, logMessage);
    struct Case {
        const char* name;
        WPARAM wParam;
        const char* text;
        std::vector<std::string> on69, on0;
    };
    const Case cases[] = {
        {"code 69, high bits ignored", MAKEWPARAM(69, 1), "charge", {"charge"}, {"charge"}},
        {"channel 0 only once", 0, "tout", {}, {"tout"}},
        {"default text", 69, nullptr, {""}, {""}},
        // An address that is no readable memory (a sender in another process):
        // an empty text, no fault.
        {"unreadable address", 69, reinterpret_cast<const char*>(0x10), {""}, {""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Fresh captures for each case, so each holds only that case's texts.
        LogCapture c69(69);
        LogCapture c0(0);
        EXPECT_EQ(SendMessageA(main, logMessage, test.wParam, reinterpret_cast<LPARAM>(test.text)), 0);
        EXPECT_EQ(c69.texts, test.on69);
        EXPECT_EQ(c0.texts, test.on0);
    }
}

// Making a second MAIN_INSTANCE while one lives shows a box captioned with the first one's name,
// with no owner. Current moves to the second and is emptied when the second goes, although the
// first still lives.
TEST_F(MainTest, SecondInstanceObjectShowsTheMultipleCreationBox) {
    MAIN_INSTANCE first(GetModuleHandleA(nullptr));
    lstrcpyA(first.appName, "Premier");
    BoxWatcher watcher(1);
    std::optional<MAIN_INSTANCE> second;
    second.emplace(GetModuleHandleA(nullptr));
    std::vector<SeenBox> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Premier");
    // The literal is split after \xE9 because a hex escape runs on through hex digits, and the
    // following a would otherwise join it.
    EXPECT_EQ(boxes[0].text, "Cr\xE9"
                             "ation multiple MAIN_INSTANCE ");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(MAIN_INSTANCE::Current, &*second);
    second.reset();
    EXPECT_EQ(MAIN_INSTANCE::Current, nullptr); // although the first is alive
}

// The caption is read when the box is shown: the name changed after the watcher started is the one
// used.
TEST_F(MainTest, AppMessageBoxUsesTheNameOfTheMoment) {
    MAIN_INSTANCE instance(GetModuleHandleA(nullptr));
    lstrcpyA(instance.appName, "VelExe");
    BoxWatcher watcher(1);
    lstrcpyA(instance.appName, "Produit 4.2");
    EXPECT_EQ(AppMessageBox("Bonjour", MB_OK, nullptr), IDOK);
    std::vector<SeenBox> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Produit 4.2");
    EXPECT_EQ(boxes[0].text, "Bonjour");
}

class Ticker : public PERIODE {
  public:
    explicit Ticker(uint32_t period) : PERIODE(period) {}
    // Counts calls and keeps the last message number, so the test can see which message drove the
    // tick.
    void OnPeriod(FEN_MESSAGE& msg) override {
        ++count;
        lastMessage = msg.message;
    }
    int count = 0;
    uint32_t lastMessage = 0;
};

// A 10 ms thread timer drives TimerProc. The object with period 1 ticks on every call and the one
// with period 3 on every third, so 7 ticks give 7 / 3 = 2.
TEST_F(MainTest, TimerProcTicksThePeriodicObjects) {
    Ticker every(1);
    Ticker third(3);
    every.Start();
    third.Start();
    UINT_PTR timer = SetTimer(nullptr, 0, 10, ::TimerProc);
    ASSERT_NE(timer, 0u);
    // Waits for at least 6 ticks, allowing up to 10000 ms.
    EXPECT_TRUE(PumpUntil([&] { return every.count >= 6; }, 10000));
    KillTimer(nullptr, timer);
    EXPECT_EQ(every.lastMessage, static_cast<uint32_t>(WM_TIMER));
    EXPECT_EQ(third.count, every.count / 3);
}

// ColourControl always returns BackBrush. It sets the text and back colours from the palette
// unless a colour is 0, and changes the font only when ControlFont is set.
TEST_F(MainTest, ControlColourAnswer) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT before = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    const COLORREF text = PALETTE::TextColour, back = PALETTE::BackColour;
    // The defaults come from the system colours; a colour 0 (black, the usual
    // button text) counts as unset and leaves the DC's colour alone.
    struct Case {
        COLORREF text, back;
        COLORREF expectedText, expectedBack;
    };
    const Case cases[] = {
        {text, back, text ? text : RGB(1, 2, 3), back ? back : RGB(4, 5, 6)},
        {RGB(10, 20, 30), RGB(40, 50, 60), RGB(10, 20, 30), RGB(40, 50, 60)},
        {0, RGB(40, 50, 60), RGB(1, 2, 3), RGB(40, 50, 60)},
        {RGB(10, 20, 30), 0, RGB(10, 20, 30), RGB(4, 5, 6)},
    };
    for (const Case& test : cases) {
        PALETTE::TextColour = test.text;
        PALETTE::BackColour = test.back;
        // The DC colours are reset for each case, so an unset palette colour shows as RGB(1, 2, 3)
        // or RGB(4, 5, 6) left in place.
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        EXPECT_EQ(PALETTE::ColourControl(dc), PALETTE::BackBrush);
        EXPECT_EQ(GetTextColor(dc), test.expectedText);
        EXPECT_EQ(GetBkColor(dc), test.expectedBack);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
    }
    PALETTE::TextColour = text;
    PALETTE::BackColour = back;
    // The saved defaults must equal the system button colours.
    EXPECT_EQ(text, GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(back, GetSysColor(COLOR_BTNFACE));

    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    PALETTE::ControlFont = font;
    // With ControlFont set, that font is selected into the DC.
    PALETTE::ColourControl(dc);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    PALETTE::ControlFont = nullptr;
    DeleteDC(dc);
}

// The common-dialog hook answers WM_CTLCOLORDLG with the dialog brush without touching the DC.
// Statics get BackBrush and the palette text colour but no font, and the four other messages give
// 0.
TEST_F(MainTest, CommonDialogHook) {
    HDC dc = CreateCompatibleDC(nullptr);
    SetTextColor(dc, RGB(1, 2, 3));
    const COLORREF text = PALETTE::TextColour;
    PALETTE::TextColour = RGB(10, 20, 30);
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    PALETTE::ControlFont = font;
    HFONT before = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    WPARAM w = reinterpret_cast<WPARAM>(dc);
    EXPECT_EQ(::CommDlgHook(nullptr, WM_CTLCOLORDLG, w, 0), reinterpret_cast<UINT_PTR>(PALETTE::DialogBrush));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3)); // wParam not touched
    EXPECT_EQ(::CommDlgHook(nullptr, WM_CTLCOLORSTATIC, w, 0), reinterpret_cast<UINT_PTR>(PALETTE::BackBrush));
    EXPECT_EQ(GetTextColor(dc), RGB(10, 20, 30));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before); // no font for common dialogs
    PALETTE::TextColour = text;
    for (UINT other : {static_cast<UINT>(WM_CTLCOLOREDIT), static_cast<UINT>(WM_CTLCOLORBTN),
                       static_cast<UINT>(WM_INITDIALOG), static_cast<UINT>(WM_COMMAND)})
        EXPECT_EQ(::CommDlgHook(nullptr, other, w, 0), 0u) << other;
    PALETTE::ControlFont = nullptr;
    DeleteDC(dc);
}

// The first release empties every handle but keeps colour values; a second release, on handles
// already empty, still leaves them null.
TEST_F(MainTest, ReleaseEmptiesEveryObjectOnce) {
    PALETTE::ReleaseObjects();
    EXPECT_EQ(PALETTE::DialogBrush, nullptr);
    EXPECT_EQ(PALETTE::GreenBrush, nullptr);
    EXPECT_EQ(PALETTE::MainIcon, nullptr);
    EXPECT_EQ(PALETTE::ChildIcon, nullptr);
    EXPECT_EQ(PALETTE::ArrowCursor, nullptr);
    EXPECT_EQ(PALETTE::BackPen, nullptr);
    EXPECT_EQ(PALETTE::BlackPen0, nullptr);
    EXPECT_NE(PALETTE::FaceColour, 0u); // values stay
    PALETTE::ReleaseObjects();
    EXPECT_EQ(PALETTE::BackBrush, nullptr);
}

// The application made a second instance: it searches for the running one,
// then shows it (handOver 0) or hands it the value 77 (handOver 1).
void SecondInstance(TestApp& app, int handOver) {
    // Makes Run search for a running instance.
    app.single = 1;
    app.handOver = handOver;
    app.handOverValue = 77;
    // No command 400 is posted, so the run ends only through the hand-over.
    app.postStart = false;
}

// A window standing for an instance already running: it answers the search
// broadcast the way a running instance does and records what it is posted.
class RunningInstanceWindow : public FENETRE {
  public:
    // Answers a search (wParam 0xFFFF) by sending 256 and its own handle back to the window named
    // in lParam, as a running instance does; any other value is logged.
    explicit RunningInstanceWindow(UINT message_) : FENETRE(nullptr, "VelTestRunning", nullptr), message(message_) {
        style = WS_POPUP;
    }
    void OnOtherMessage(FEN_MESSAGE& msg) override {
        if (msg.message == message) {
            if (msg.wParam == 0xFFFF)
                SendMessageA(reinterpret_cast<HWND>(static_cast<intptr_t>(msg.lParam)), message, 256,
                             reinterpret_cast<LPARAM>(hwnd));
            else
                calls.push_back("running got " + std::to_string(msg.wParam) + " " + std::to_string(msg.lParam));
            // Returns without calling the base, so the registered message goes no further.
            return;
        }
        FENETRE::OnOtherMessage(msg);
    }
    UINT message;
};

// EnsurePalette runs for each case because a run releases the palette objects. Run finds the
// window, hands over and returns without a loop.
TEST_F(MainTest, HandOverToTheRunningInstance) {
    struct Case {
        const char* name;
        int handOver;
        std::string received;
    };
    const Case cases[] = {
        {"show the running one", 0, "running got 1 77"},
        {"hand over a value", 1, "running got 2 77"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        calls.clear();
        EnsurePalette();
        TestApp app("VelTestSingle");
        SecondInstance(app, test.handOver);
        RunningInstanceWindow* running = new RunningInstanceWindow(app.number);
        ASSERT_NE(running->Create(), nullptr);
        QuitGuard guard(10000);
        app.Run(); // hands over: no loop
        EXPECT_FALSE(guard.Fired());
        EXPECT_EQ(app.otherInstance, running->hwnd);
        EXPECT_EQ(app.mainWindow, nullptr);
        // The main window was destroyed before its object went.
        EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate", "PrepareHandOver", "BeforeQuit", "~main"}));
        calls.clear();
        MSG msg;
        // What the app sent the running window was posted, so it waits in this thread's queue
        // until this loop, filtered to that window, dispatches it.
        while (PeekMessageA(&msg, running->hwnd, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        EXPECT_EQ(calls, (std::vector<std::string>{test.received}));
        DestroyWindow(running->hwnd);
        // Drained so nothing posted in this case reaches the next one.
        DrainQueue();
    }
}

// With single left at 0, Run does no search: otherInstance stays null and the run goes its normal
// way.
TEST_F(MainTest, NoSearchWithoutSingleInstance) {
    TestApp app("VelTestNotSingle");
    RunningInstanceWindow* running = new RunningInstanceWindow(app.number);
    ASSERT_NE(running->Create(), nullptr);
    QuitGuard guard(10000);
    app.Run();
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(app.otherInstance, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate", "Command 400", "BeforeQuit", "~main"}));
    DestroyWindow(running->hwnd);
}

TEST(SlotTest, ApplicationOperationsInTheirSlots) {
    // Checks the virtual-table slots of the listed operations: MAIN_INSTANCE's two come first, and
    // MAIN's eleven take slots 0 to 10 in the listed order.
    EXPECT_EQ(VirtualSlots(&MAIN_INSTANCE::Wait, &MAIN_INSTANCE::CanClose), Consecutive(0, 2));
    EXPECT_EQ(VirtualSlots(&MAIN::Wait, &MAIN::CanClose, &MAIN::IsSingleInstance, &MAIN::PrepareHandOver,
                           &MAIN::ShowMainWindow, &MAIN::ReceiveHandOver, &MAIN::RegisterClasses, &MAIN::StartInstance,
                           &MAIN::CreateMainWindow, &MAIN::MessageLoop, &MAIN::ShowCommand),
              Consecutive(0, 11));
    // The override of the APPLI_MSG part's Handle (slot 0 of that part's own
    // table) is also entered after MAIN's own operations.
    EXPECT_EQ(VirtualSlot(&MAIN::Handle), 11);
    EXPECT_EQ(VirtualSlot(&APPLI_MSG::Handle), 0);
}

// ---- single instance across two processes ----

// The instance already running, in a child run of this program: it answers the
// search and ends once it has been told to show itself or been handed over.
class RunningApp : public MAIN {
  public:
    // Hidden, with the title the parent process looks for under the OW_MAIN class.
    RunningApp() : MAIN("VelTestCross", GetModuleHandleA(nullptr), nullptr, nullptr, SW_HIDE) {}
    void ShowMainWindow(uint32_t value) override { Finish("show", value); }
    void ReceiveHandOver(uint32_t value) override { Finish("handover", value); }
    void Finish(const char* what, uint32_t value) {
        // Printed and flushed so the parent process can read the line as soon as it is written.
        std::printf("%s %u\n", what, static_cast<unsigned>(value));
        std::fflush(stdout);
        // Ends its own run after the first show or hand-over.
        PostMessageA(mainWindow->hwnd, WM_CLOSE, 0, 0);
    }
};

// Prints ended after Run returns, so the parent sees the run finished.
int RunRunningInstance() {
    RunningApp app;
    app.Run();
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}

// A child process runs the instance already running; the parent waits for its window for up to
// 3000 × 10 ms. Its own app of the same name then hands over 77, and the child's output must show
// what arrived.
TEST_F(MainTest, SecondProcessHandsOverToTheRunningOne) {
    struct Case {
        const char* name;
        int handOver;
        const char* expected;
    };
    const Case cases[] = {
        {"show the running one", 0, "show 77\nended\n"},
        {"hand over a value", 1, "handover 77\nended\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Child child;
        ASSERT_TRUE(StartChild("--running-instance", &child));
        HWND running = nullptr;
        for (int i = 0; i < 3000 && !running; ++i) {
            running = FindWindowA("OW_MAIN", "VelTestCross");
            if (!running)
                Sleep(10);
        }
        EXPECT_NE(running, nullptr);
        calls.clear();
        EnsurePalette();
        {
            TestApp app("VelTestCross");
            SecondInstance(app, test.handOver);
            QuitGuard guard(20000);
            app.Run();
            EXPECT_FALSE(guard.Fired());
            EXPECT_EQ(app.otherInstance, running);
            EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate", "PrepareHandOver", "BeforeQuit", "~main"}));
        }
        DrainQueue();
        EXPECT_EQ(FinishChild(&child, 30000), test.expected);
    }
}

// The executable's own export directory, read at run time.
std::vector<std::string> ExportedNames() {
    // Walks the PE headers of this executable: DOS header, then NT headers through e_lfanew, then
    // the export data directory. A zero address means no exports and an empty list.
    std::vector<std::string> names;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress)
        return names;
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // The names array holds offsets from the module base, each of a null-terminated name.
    auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

// The five procedures must be exported. No name may contain @, the mark of a decorated stdcall
// name, and the exports and the OW_MAIN class procedure must be the very functions.
TEST(ExportsTest, FiveProceduresUnderTheirPlainNames) {
    std::vector<std::string> names = ExportedNames();
    for (const char* wanted : {"PasseWndProc", "PasseDlgProc", "PasseSheetDlgProc", "CommDlgHook", "TimerProc"}) {
        bool found = false;
        for (const std::string& n : names)
            found = found || n == wanted;
        EXPECT_TRUE(found) << wanted;
    }
    for (const std::string& n : names)
        EXPECT_EQ(n.find('@'), std::string::npos) << n;
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "PasseWndProc")), reinterpret_cast<void*>(&::PasseWndProc));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "TimerProc")), reinterpret_cast<void*>(&::TimerProc));
    WNDCLASSA cls = {};
    // Registers the classes first, so GetClassInfoA can find OW_MAIN.
    EnsureClasses();
    ASSERT_TRUE(GetClassInfoA(self, "OW_MAIN", &cls));
    EXPECT_EQ(reinterpret_cast<void*>(cls.lpfnWndProc), reinterpret_cast<void*>(&::PasseWndProc));
}

} // namespace

int main(int argc, char** argv) {
    // Checked before InitGoogleTest: with this flag the process runs only the running instance
    // that SecondProcessHandsOverToTheRunningOne starts as a child.
    if (argc > 1 && std::strcmp(argv[1], "--running-instance") == 0)
        return RunRunningInstance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
