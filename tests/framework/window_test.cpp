// Windows and the message dispatch, on real windows: which operation ran for a
// message, with which values, and what the system got back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dialog_win32.h"
#include "framework/fenetre_win32.h"
#include "framework/instance_win32.h"
#include "framework/palette_win32.h"
#include "slots.h"
#include "test_helpers_win32.h"

namespace {

// Log shared by the recorders and the tests. WindowTest::SetUp clears it, and the tests compare it
// whole.
std::vector<std::string> calls;

// Uppercase hex with no prefix. For example, WM_USER + 5 comes out as "405", and the dummy bar
// handle 0x1234 as "1234".
std::string Hex(uint32_t v) {
    char b[16];
    wsprintfA(b, "%X", v);
    return b;
}

// Records the operations under test; a top-level popup unless given a parent.
class Recorder : public FENETRE {
  public:
    // commandId goes into id, which the WM_COMMAND routing matches against. With no parent the
    // window is a popup so that it can be made on its own; with a parent it keeps the default
    // style and becomes a child of the parent's window.
    Recorder(FEN_OBJ* parent, const char* tag, uint32_t commandId = 0) : FENETRE(parent, tag, nullptr), tag_(tag) {
        id = commandId;
        if (!parent)
            style = WS_POPUP;
        x = 10;
        y = 10;
        width = 120;
        height = 80;
    }
    // Records the deletion, so the tests can check when the window's destruction deletes the
    // object and in what order it deletes attached objects.
    ~Recorder() override { calls.push_back("~" + tag_); }
    // CanClose answers with consent, so a test can make one attached object refuse a close or an
    // end of session.
    int CanClose() override { return consent; }
    // Runs after Create whether or not a window was made; the tag says which case happened.
    void AfterCreate() override { calls.push_back("AfterCreate " + tag_ + (hwnd ? " made" : " none")); }
    void OnCreate(FEN_MESSAGE&) override { calls.push_back("OnCreate"); }
    void OnDestroy(FEN_MESSAGE& msg) override {
        calls.push_back("OnDestroy " + tag_);
        FENETRE::OnDestroy(msg);
    }
    void OnHLineUp(int32_t p) override { calls.push_back("HLineUp " + std::to_string(p)); }
    void OnHLineDown(int32_t p) override { calls.push_back("HLineDown " + std::to_string(p)); }
    void OnHPageUp(int32_t p) override { calls.push_back("HPageUp " + std::to_string(p)); }
    void OnHPageDown(int32_t p) override { calls.push_back("HPageDown " + std::to_string(p)); }
    void OnHThumbPosition(int32_t p, HWND bar) override {
        calls.push_back("HThumbPosition " + std::to_string(p) + " " + Hex(reinterpret_cast<uintptr_t>(bar)));
    }
    void OnHThumbTrack(int32_t p, HWND bar) override {
        calls.push_back("HThumbTrack " + std::to_string(p) + " " + Hex(reinterpret_cast<uintptr_t>(bar)));
    }
    void OnVLineUp(int32_t p) override { calls.push_back("VLineUp " + std::to_string(p)); }
    void OnVLineDown(int32_t p) override { calls.push_back("VLineDown " + std::to_string(p)); }
    void OnVPageUp(int32_t p) override { calls.push_back("VPageUp " + std::to_string(p)); }
    void OnVPageDown(int32_t p) override { calls.push_back("VPageDown " + std::to_string(p)); }
    void OnVThumbPosition(int32_t p, HWND bar) override {
        calls.push_back("VThumbPosition " + std::to_string(p) + " " + Hex(reinterpret_cast<uintptr_t>(bar)));
    }
    void OnVThumbTrack(int32_t p, HWND bar) override {
        calls.push_back("VThumbTrack " + std::to_string(p) + " " + Hex(reinterpret_cast<uintptr_t>(bar)));
    }
    // Logs callDefault as it arrives. When takeSysCommand is set, clearing callDefault keeps the
    // default processing from running, and 77 becomes SendMessage's answer.
    void OnSysCommand(FEN_MESSAGE& msg) override {
        calls.push_back("SysCommand callDefault=" + std::to_string(msg.callDefault));
        if (takeSysCommand) {
            msg.callDefault = 0;
            msg.result = 77;
        }
    }
    // With closeForReal false the base close is skipped and the window stays up, so a test can see
    // that WM_CLOSE arrived.
    void OnClose(FEN_MESSAGE& msg) override {
        calls.push_back("OnClose " + tag_);
        if (closeForReal)
            FENETRE::OnClose(msg);
    }
    // Only the low word of wParam, the id, is logged. The notification code in the high word is
    // dropped.
    void Command(FEN_MESSAGE& msg) override {
        calls.push_back("Command " + tag_ + " " + std::to_string(msg.wParam & 0xFFFF));
    }
    void OnControlCommand(FEN_MESSAGE& msg) override {
        calls.push_back("ControlCommand " + tag_ + " " + std::to_string(msg.wParam & 0xFFFF));
    }
    void OnTimer(FEN_MESSAGE& msg) override { calls.push_back("Timer " + std::to_string(msg.wParam)); }
    void OnKeyDown(FEN_MESSAGE& msg) override { calls.push_back("KeyDown " + std::to_string(msg.wParam)); }
    void OnChar(FEN_MESSAGE& msg) override { calls.push_back("Char " + std::to_string(msg.wParam)); }
    void OnMenuChar(FEN_MESSAGE& msg) override {
        calls.push_back("MenuChar");
        FENETRE::OnMenuChar(msg);
    }
    // Only messages from WM_USER up are logged, so the system traffic during creation and
    // destruction stays out of calls. The base still runs, so those messages still get default
    // processing.
    void OnOtherMessage(FEN_MESSAGE& msg) override {
        if (msg.message >= WM_USER)
            calls.push_back("Other " + Hex(msg.message) + " " + std::to_string(msg.wParam) + " " +
                            std::to_string(msg.lParam));
        FENETRE::OnOtherMessage(msg);
    }
    // Logs "dc" only when a device context came in and it is the same one the PAINTSTRUCT holds.
    void Paint(HDC dc, PAINTSTRUCT* paint) override {
        calls.push_back(std::string("Paint") + (dc && paint && paint->hdc == dc ? " dc" : " nodc"));
    }

    std::string tag_;
    // 1 agrees to a close, 0 refuses it.
    int consent = 1;
    bool takeSysCommand = false;
    bool closeForReal = true;
};

// The log is cleared after the base SetUp, so nothing from the fixture's setup is counted in a
// test.
class WindowTest : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        calls.clear();
    }
    void TearDown() override {
        FrameworkTest::TearDown();
        // Puts the palette flag back, because EditColoursFollowThePaletteFlag turns it on and
        // later tests expect it off.
        PALETTE::Active = false;
    }
};

// With a null parent, FindWindowExA goes through top-level windows that come after `after`, so the
// loop counts every top-level window with that class and title.
int CountWindows(const char* cls, const char* title) {
    int count = 0;
    HWND after = nullptr;
    while ((after = FindWindowExA(nullptr, after, cls, title)) != nullptr)
        ++count;
    return count;
}

TEST_F(WindowTest, CreateTwiceMakesOneWindow) {
    Recorder* w = new Recorder(nullptr, "VelTestTwice");
    HWND first = w->Create();
    ASSERT_NE(first, nullptr);
    // A second Create makes no window, returns nullptr and leaves the first handle in place.
    EXPECT_EQ(w->Create(), nullptr);
    EXPECT_EQ(w->hwnd, first);
    EXPECT_EQ(CountWindows("OW_CHILD", "VelTestTwice"), 1);
    char cls[32] = "";
    GetClassNameA(first, cls, sizeof cls);
    EXPECT_STREQ(cls, "OW_CHILD");
    EXPECT_EQ(GetWindowLongA(first, GWL_STYLE) & WS_VISIBLE, 0); // the owner shows it
    // WM_CREATE came before the handle was stored: no OnCreate.
    EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate VelTestTwice made"}));
    // Destroying the window deletes the heap object; the last log entry is its destructor.
    DestroyWindow(first);
    EXPECT_EQ(calls.back(), "~VelTestTwice");
}

TEST_F(WindowTest, FailedCreationStillRunsAfterCreate) {
    Recorder w(nullptr, "VelTestFails");
    // A child style with no parent window makes CreateWindow fail.
    w.style = WS_CHILD; // a child window without a parent cannot be made
    EXPECT_EQ(w.Create(), nullptr);
    EXPECT_EQ(w.hwnd, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"AfterCreate VelTestFails none"}));
}

TEST_F(WindowTest, ClassesAndDefaults) {
    WNDCLASSA child = {}, main = {};
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "OW_CHILD", &child));
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "OW_MAIN", &main));
    EXPECT_EQ(child.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(main.style, 0u);
    EXPECT_EQ(child.cbWndExtra, static_cast<int>(sizeof(void*)));
    EXPECT_EQ(main.cbWndExtra, static_cast<int>(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(child.hbrBackground), static_cast<uintptr_t>(COLOR_WINDOW + 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(main.hbrBackground), static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
    // Registering a second time reports 0, and the classes checked above stay as they are.
    EXPECT_EQ(FENETRE::RegisterClasses(GetModuleHandleA(nullptr)), 0); // already there

    // A 100-character title is cut to its first 79 characters.
    FENETRE plain(nullptr, std::string(100, 't').c_str(), nullptr);
    EXPECT_EQ(plain.style, 0x44C80000u);
    EXPECT_EQ(plain.isMain, 0);
    EXPECT_EQ(std::string(plain.title), std::string(79, 't'));
    EXPECT_EQ(plain.x, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(plain.id, 0u);
    EXPECT_STREQ(plain.CloseText(), "&Fermeture");
    MAIN_FENETRE* main_ = new MAIN_FENETRE("m");
    EXPECT_EQ(main_->style, 0x00CF0000u);
    EXPECT_EQ(main_->isMain, 1);
    // Deleting the main window object releases the shared drawing objects; EnsurePalette makes
    // them again in the next test's SetUp.
    delete main_; // releases the palette
    EXPECT_EQ(PALETTE::BackBrush, nullptr);
}

TEST_F(WindowTest, ScrollSplit) {
    Recorder* w = new Recorder(nullptr, "VelTestScroll");
    ASSERT_NE(w->Create(), nullptr);
    // A dummy handle. It is only passed through to the thumb operations and printed, and is never
    // used as a window.
    HWND bar = reinterpret_cast<HWND>(0x1234);
    struct Case {
        UINT message;
        uint32_t code;
        const char* expected; // null: no operation
    };
    const Case cases[] = {
        {WM_HSCROLL, 0, "HLineUp 300"},
        {WM_HSCROLL, 1, "HLineDown 300"},
        {WM_HSCROLL, 2, "HPageUp 300"},
        {WM_HSCROLL, 3, "HPageDown 300"},
        {WM_HSCROLL, 4, "HThumbPosition 300 1234"},
        {WM_HSCROLL, 5, "HThumbTrack 300 1234"},
        {WM_HSCROLL, 6, nullptr},
        {WM_HSCROLL, 7, nullptr},
        {WM_HSCROLL, 8, nullptr},
        {WM_VSCROLL, 0, "VLineUp 300"},
        {WM_VSCROLL, 1, "VLineDown 300"},
        {WM_VSCROLL, 2, "VPageUp 300"},
        {WM_VSCROLL, 3, "VPageDown 300"},
        {WM_VSCROLL, 4, "VThumbPosition 300 1234"},
        {WM_VSCROLL, 5, "VThumbTrack 300 1234"},
        {WM_VSCROLL, 6, nullptr},
        {WM_VSCROLL, 7, nullptr},
        {WM_VSCROLL, 8, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.message) + " code " + std::to_string(test.code));
        calls.clear();
        // The low word carries the scroll code and the high word the position 300; lParam carries
        // the bar. Codes 6 to 8 (SB_TOP, SB_BOTTOM, SB_ENDSCROLL) have no operation, so nothing is
        // logged for them.
        LRESULT answer = SendMessageA(w->hwnd, test.message, MAKEWPARAM(test.code, 300), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(answer, 0);
        if (test.expected)
            EXPECT_EQ(calls, (std::vector<std::string>{test.expected}));
        else
            EXPECT_TRUE(calls.empty());
    }
    DestroyWindow(w->hwnd);
}

TEST_F(WindowTest, SysCommandGoesToDefaultUnlessTaken) {
    Recorder* w = new Recorder(nullptr, "VelTestSys");
    ASSERT_NE(w->Create(), nullptr);
    calls.clear();
    // The WM_CLOSE that the default processing produces reaches OnClose but does not destroy the
    // window, so the second send below still has a window.
    w->closeForReal = false;
    // The default processing of SC_CLOSE sends WM_CLOSE.
    SendMessageA(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"SysCommand callDefault=1", "OnClose VelTestSys"}));
    calls.clear();
    w->takeSysCommand = true;
    EXPECT_EQ(SendMessageA(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), 77);
    // After the message is taken, no WM_CLOSE follows and SendMessage returns the 77 that was set
    // in OnSysCommand.
    EXPECT_EQ(calls, (std::vector<std::string>{"SysCommand callDefault=1"}));
    DestroyWindow(w->hwnd);
}

TEST_F(WindowTest, OtherMessagesGetDefaultProcessing) {
    Recorder* w = new Recorder(nullptr, "VelTestDefault");
    ASSERT_NE(w->Create(), nullptr);
    calls.clear();
    // WM_GETTEXTLENGTH has no operation: DefWindowProcA answers the title length.
    EXPECT_EQ(SendMessageA(w->hwnd, WM_GETTEXTLENGTH, 0, 0), 14);
    // 0x405 reaches OnOtherMessage with wParam 6 and lParam 7 as they were sent, and returns 0.
    EXPECT_EQ(SendMessageA(w->hwnd, WM_USER + 5, 6, 7), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"Other 405 6 7"}));
    calls.clear();
    // The Recorder logs the call, then the base OnMenuChar gives the answer 0.
    EXPECT_EQ(SendMessageA(w->hwnd, WM_MENUCHAR, 'x', 0), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"MenuChar"}));
    DestroyWindow(w->hwnd);
}

TEST_F(WindowTest, PaintGetsTheDeviceContext) {
    Recorder* w = new Recorder(nullptr, "VelTestPaint");
    ASSERT_NE(w->Create(), nullptr);
    // SW_SHOWNA shows the window without activating it. UpdateWindow then sends WM_PAINT straight
    // away for the rect that was invalidated, so Paint has run before the check.
    ShowWindow(w->hwnd, SW_SHOWNA);
    calls.clear();
    InvalidateRect(w->hwnd, nullptr, FALSE);
    UpdateWindow(w->hwnd);
    EXPECT_EQ(calls, (std::vector<std::string>{"Paint dc"}));
    DestroyWindow(w->hwnd);
}

TEST_F(WindowTest, EditColoursFollowThePaletteFlag) {
    Recorder* w = new Recorder(nullptr, "VelTestColours");
    ASSERT_NE(w->Create(), nullptr);
    HDC dc = GetDC(w->hwnd);
    LRESULT inactive = SendMessageA(w->hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0);
    // With the flag off, WM_CTLCOLOREDIT does not answer with the shared back brush.
    EXPECT_NE(inactive, reinterpret_cast<LRESULT>(PALETTE::BackBrush));
    PALETTE::Active = true;
    LRESULT active = SendMessageA(w->hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0);
    // With the flag on, the answer is the shared back brush, and the text colour of the given DC
    // is set to the system button text colour.
    EXPECT_EQ(active, reinterpret_cast<LRESULT>(PALETTE::BackBrush));
    EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_BTNTEXT));
    ReleaseDC(w->hwnd, dc);
    DestroyWindow(w->hwnd);
}

TEST_F(WindowTest, CommandReachesEarliestAttachedOrCommand) {
    Recorder* w = new Recorder(nullptr, "parent");
    ASSERT_NE(w->Create(), nullptr);
    // Two attached objects share id 300. The earlier one, "first", is the one that gets the
    // command.
    new Recorder(w, "first", 300);
    new Recorder(w, "second", 300);
    new Recorder(w, "other", 301);
    calls.clear();
    struct Case {
        uint32_t wParam;
        const char* expected;
    };
    // The notification code in the high word does not change the routing. Ids that no attached
    // object has, 302 and 0, fall back to the parent's Command.
    const Case cases[] = {
        {300, "ControlCommand first 300"}, {MAKEWPARAM(300, BN_CLICKED + 5), "ControlCommand first 300"},
        {301, "ControlCommand other 301"}, {302, "Command parent 302"},
        {0, "Command parent 0"},
    };
    for (const Case& test : cases) {
        calls.clear();
        EXPECT_EQ(SendMessageA(w->hwnd, WM_COMMAND, test.wParam, 0), 0);
        EXPECT_EQ(calls, (std::vector<std::string>{test.expected}));
    }
    calls.clear();
    DestroyWindow(w->hwnd);
    // The window object and its attached objects, newest first.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnDestroy parent", "~parent", "~other", "~second", "~first"}));
}

TEST_F(WindowTest, CloseRefusedByAttachedObjectKeepsWindow) {
    Recorder* w = new Recorder(nullptr, "parent");
    ASSERT_NE(w->Create(), nullptr);
    // Attached objects without a window of their own. They take part in the close protocol through
    // CanClose.
    Recorder* refusing = new Recorder(w, "refusing");
    refusing->consent = 0;
    new Recorder(w, "newest");
    calls.clear();
    // WM_CLOSE answers 0 even when the close is refused.
    EXPECT_EQ(SendMessageA(w->hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(w->hwnd));
    // The newest attached object (no window of its own) agreed before the refusal.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnClose parent"}));
    // Once every attached object agrees, the window is destroyed and its object deleted, followed
    // by the attached objects, newest first.
    refusing->consent = 1;
    calls.clear();
    HWND handle = w->hwnd;
    EXPECT_EQ(SendMessageA(handle, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"OnClose parent", "OnDestroy parent", "~parent", "~newest", "~refusing"}));
}

TEST_F(WindowTest, QueryEndSessionAnswersFromTheCloseProtocol) {
    struct Case {
        int consent;
        LRESULT expected;
        bool windowLeft;
    };
    // Consent 1: the answer is 1 and the window is destroyed. Consent 0: the answer is 0 and the
    // window stays.
    const Case cases[] = {{1, 1, false}, {0, 0, true}};
    for (const Case& test : cases) {
        Recorder* w = new Recorder(nullptr, "session");
        ASSERT_NE(w->Create(), nullptr);
        Recorder* child = new Recorder(w, "child");
        child->consent = test.consent;
        HWND handle = w->hwnd;
        EXPECT_EQ(SendMessageA(handle, WM_QUERYENDSESSION, 0, 0), test.expected);
        EXPECT_EQ(IsWindow(handle) != FALSE, test.windowLeft);
        // Cleanup for the refusing case: consent is set back to 1 before the window is destroyed.
        if (IsWindow(handle)) {
            child->consent = 1;
            DestroyWindow(handle);
        }
    }
}

TEST_F(WindowTest, FindByHandle) {
    // 0x4321 is not a real window; the lookup only compares the stored handles.
    EXPECT_EQ(FEN_OBJ::FindByHandle(reinterpret_cast<HWND>(0x4321)), nullptr);
    FENETRE older(nullptr, "a", nullptr);
    FENETRE newer(nullptr, "b", nullptr);
    older.hwnd = reinterpret_cast<HWND>(0x4321);
    newer.hwnd = reinterpret_cast<HWND>(0x4321);
    // When two objects hold the same handle, the one built later is found first; after its handle
    // is cleared, the lookup reaches the older one.
    EXPECT_EQ(FEN_OBJ::FindByHandle(reinterpret_cast<HWND>(0x4321)), &newer);
    newer.hwnd = nullptr;
    EXPECT_EQ(FEN_OBJ::FindByHandle(reinterpret_cast<HWND>(0x4321)), &older);
    // The handles are cleared before the stack objects go out of scope.
    older.hwnd = nullptr;
    // Newest is the last object built, and each object's older link goes back to the one built
    // before it.
    EXPECT_EQ(FEN_OBJ::Newest, &newer);
    EXPECT_EQ(newer.older, &older);
}

// A main window that records its end.
class MainRecorder : public MAIN_FENETRE {
  public:
    explicit MainRecorder(const char* title) : MAIN_FENETRE(title) {}
    ~MainRecorder() override { calls.push_back("~main"); }
    void BeforeQuit() override { calls.push_back("BeforeQuit"); }
    // The WM_NCDESTROY entry records whether slot 0 of the window's extra bytes holds an object
    // pointer at that point. 0xC000 and up is the range of registered messages.
    void OnOtherMessage(FEN_MESSAGE& msg) override {
        if (msg.message == WM_NCDESTROY)
            calls.push_back("NcDestroy bound=" + std::to_string(GetWindowLongPtrA(msg.hwnd, 0) != 0));
        else if (msg.message >= 0xC000)
            calls.push_back("Other registered");
        MAIN_FENETRE::OnOtherMessage(msg);
    }
};

// The object is built with new and deleted at the end of the test.
TEST_F(WindowTest, MainWindowDestructionPostsQuitAndKeepsObject) {
    MainRecorder* w = new MainRecorder("VelTestMainEnd");
    HWND handle = w->Create();
    ASSERT_NE(handle, nullptr);
    char cls[32] = "";
    GetClassNameA(handle, cls, sizeof cls);
    EXPECT_STREQ(cls, "OW_MAIN");
    DestroyWindow(handle);
    // WM_NCDESTROY found the object by its kept handle and bound it again.
    EXPECT_EQ(calls, (std::vector<std::string>{"BeforeQuit", "NcDestroy bound=1"}));
    // After destruction the object still holds the handle of its window, which is gone.
    EXPECT_EQ(w->hwnd, handle);
    MSG msg;
    // The main window's end posts WM_QUIT with exit code 0 to this thread's queue.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    delete w;
    // Deleting the main window object releases the drawing objects.
    EXPECT_EQ(PALETTE::DialogBrush, nullptr);
}

TEST_F(WindowTest, UnclaimedRegisteredMessageIsDispatchedAsUsual) {
    MainRecorder* w = new MainRecorder("VelTestRegistered");
    ASSERT_NE(w->Create(), nullptr);
    UINT nobody = RegisterWindowMessageA("VelTestNobodyHandlesThis");
    EXPECT_EQ(SendMessageA(w->hwnd, nobody, 1, 2), 0);
    // The unclaimed registered message reaches OnOtherMessage like any other message and gets 0
    // back.
    EXPECT_EQ(calls, (std::vector<std::string>{"Other registered"}));
    DestroyWindow(w->hwnd);
    // Takes out the WM_QUIT that the main window's destruction posted, before the object is
    // deleted.
    DrainQueue();
    delete w;
}

TEST_F(WindowTest, ShowMessageCutsAndRepeats) {
    // appName becomes the caption of the message boxes.
    MAIN_INSTANCE instance(GetModuleHandleA(nullptr));
    lstrcpyA(instance.appName, "Titre du moment");
    Recorder* w = new Recorder(nullptr, "VelTestOwner");
    ASSERT_NE(w->Create(), nullptr);
    std::string longText(300, 'x');
    longText[0] = 'D';
    {
        // The watcher has to be running before ShowMessage, which blocks until its box is closed.
        // The watcher closes each box with OK.
        BoxWatcher watcher(2);
        w->ShowMessage(longText.c_str(), MB_OK);
        // A null text shows the previous message again, so both boxes carry the same text, cut to
        // 255 characters, with the owner window as the box's owner.
        w->ShowMessage(nullptr, MB_OK | MB_ICONINFORMATION);
        std::vector<SeenBox> boxes = watcher.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        for (const SeenBox& box : boxes) {
            EXPECT_EQ(box.caption, "Titre du moment");
            EXPECT_EQ(box.text, longText.substr(0, 255));
            EXPECT_EQ(box.owner, w->hwnd);
        }
    }
    DestroyWindow(w->hwnd);
}

// Attached window objects whose parent window goes first.
TEST_F(WindowTest, ChildWindowObjectNeverOutlivesItsBinding) {
    Recorder* parent = new Recorder(nullptr, "parent");
    ASSERT_NE(parent->Create(), nullptr);
    Recorder* child = new Recorder(parent, "child");
    // With a parent given, the Recorder keeps the default style, so this is a child of the
    // parent's window.
    HWND childHandle = child->Create(); // WS_CHILD of the parent's window
    ASSERT_NE(childHandle, nullptr);
    // A message from WM_USER up is sent so the object gets bound to the window; the check below
    // reads the object pointer from slot 0.
    SendMessageA(childHandle, WM_USER + 1, 0, 0); // binds it
    EXPECT_EQ(GetWindowLongPtrA(childHandle, 0), reinterpret_cast<LONG_PTR>(child));
    calls.clear();
    // WM_DESTROY reaches the parent before the child: the parent object
    // deletes the child object, whose window must then be unbound.
    DestroyWindow(parent->hwnd);
    EXPECT_FALSE(IsWindow(childHandle));
    // The parent object deletes the child object during its destruction. The child's OnDestroy
    // never runs, and its window is destroyed as well.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnDestroy parent", "~parent", "~child"}));
}

TEST_F(WindowTest, DeletedObjectLeavesItsWindowUnbound) {
    Recorder* w = new Recorder(nullptr, "VelTestOrphan");
    HWND handle = w->Create();
    ASSERT_NE(handle, nullptr);
    SendMessageA(handle, WM_USER + 1, 0, 0);
    // Deleting the object clears slot 0, so later messages find no object.
    delete w;
    EXPECT_EQ(GetWindowLongPtrA(handle, 0), 0);
    calls.clear();
    // Answered by the default processing: 13 is the length of "VelTestOrphan". The user message
    // and the destruction log nothing, because no object receives them.
    EXPECT_EQ(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0), 13);
    SendMessageA(handle, WM_USER + 2, 0, 0);
    EXPECT_TRUE(calls.empty());
    DestroyWindow(handle);
    EXPECT_TRUE(calls.empty());
}

TEST(SlotTest, WindowOperationsFollowTheObjectOnes) {
    // Worked layout: if OBJET::ReservedJ is at slot k, FEN_OBJ's four new operations take k+1 to
    // k+4, FENETRE's 55 take k+5 to k+59, and BeforeQuit takes k+60. An override keeps its base's
    // slot.
    const long afterObjet = VirtualSlot(&OBJET::ReservedJ) + 1;
    EXPECT_EQ(VirtualSlot(&FEN_OBJ::HasId), VirtualSlot(&OBJET::HasId));
    EXPECT_EQ(
        VirtualSlots(&FEN_OBJ::IsDialog, &FEN_OBJ::OnMeasureItem, &FEN_OBJ::OnDrawItem, &FEN_OBJ::OnControlCommand),
        Consecutive(afterObjet, 4));
    const long afterFenObj = afterObjet + 4;
    EXPECT_EQ(VirtualSlot(&FENETRE::Close), VirtualSlot(&OBJET::Close));
    EXPECT_EQ(VirtualSlots(&FENETRE::WindowProc, &FENETRE::ReservedK, &FENETRE::StoreTitle, &FENETRE::OnPaint,
                           &FENETRE::OnClose, &FENETRE::OnDestroy, &FENETRE::OnTimer, &FENETRE::OnCreate,
                           &FENETRE::OnSetFocus, &FENETRE::OnKillFocus, &FENETRE::OnMouseMove,
                           &FENETRE::OnNcLButtonDown, &FENETRE::OnNcLButtonUp, &FENETRE::OnNcLButtonDblClk,
                           &FENETRE::OnNcPaint, &FENETRE::OnLButtonDblClk, &FENETRE::OnLButtonDown,
                           &FENETRE::OnLButtonUp, &FENETRE::OnRButtonDown, &FENETRE::OnRButtonUp, &FENETRE::OnKeyUp,
                           &FENETRE::OnKeyDown, &FENETRE::OnChar, &FENETRE::OnHScroll, &FENETRE::OnVScroll,
                           &FENETRE::OnHLineUp, &FENETRE::OnHLineDown, &FENETRE::OnHPageUp, &FENETRE::OnHPageDown,
                           &FENETRE::OnHThumbTrack, &FENETRE::OnHThumbPosition, &FENETRE::OnVLineUp,
                           &FENETRE::OnVLineDown, &FENETRE::OnVPageUp, &FENETRE::OnVPageDown, &FENETRE::OnVThumbTrack,
                           &FENETRE::OnVThumbPosition, &FENETRE::OnSize, &FENETRE::OnMove, &FENETRE::OnCommand,
                           &FENETRE::Command, &FENETRE::OnSysCommand, &FENETRE::OnParentNotify, &FENETRE::ReservedL,
                           &FENETRE::OnCtlColorEdit, &FENETRE::OnActivate, &FENETRE::OnMenuChar, &FENETRE::OnGetDlgCode,
                           &FENETRE::OnSetFont, &FENETRE::OnQueryEndSession, &FENETRE::OnOtherMessage,
                           &FENETRE::AfterCreate, &FENETRE::Paint, &FENETRE::Create, &FENETRE::CloseText),
              Consecutive(afterFenObj, 55));
    EXPECT_EQ(VirtualSlot(&MAIN_FENETRE::BeforeQuit), afterFenObj + 55);
    EXPECT_EQ(VirtualSlot(&MAIN_FENETRE::WindowProc), VirtualSlot(&FENETRE::WindowProc));
}

TEST(SlotTest, DialogOperationsFollowTheWindowObjectOnes) {
    const long afterFenObj = VirtualSlot(&FEN_OBJ::OnControlCommand) + 1;
    EXPECT_EQ(VirtualSlot(&M_DIALOG::IsDialog), VirtualSlot(&FEN_OBJ::IsDialog));
    EXPECT_EQ(VirtualSlots(&M_DIALOG::OnOk, &M_DIALOG::OnCancel, &M_DIALOG::OnCommand, &M_DIALOG::Command,
                           &M_DIALOG::OnSysCommand, &M_DIALOG::OnInitDialog, &M_DIALOG::OnClose, &M_DIALOG::OnTimer,
                           &M_DIALOG::OnMouseMove, &M_DIALOG::OnLButtonDblClk, &M_DIALOG::OnLButtonDown,
                           &M_DIALOG::OnLButtonUp, &M_DIALOG::OnRButtonDown, &M_DIALOG::OnRButtonUp, &M_DIALOG::OnKeyUp,
                           &M_DIALOG::OnKeyDown, &M_DIALOG::OnChar, &M_DIALOG::OnSize, &M_DIALOG::OnMove,
                           &M_DIALOG::OnOtherMessage, &M_DIALOG::BeforeEnd),
              Consecutive(afterFenObj, 21));
    // DLG_HOOK's Release, Filter and Observe take slots 0 to 2, so nothing virtual comes before
    // them in its table.
    EXPECT_EQ(VirtualSlots(&DLG_HOOK::Release, &DLG_HOOK::Filter, &DLG_HOOK::Observe), Consecutive(0, 3));
}

} // namespace
