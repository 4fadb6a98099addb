// Modal dialogs from the test program's own template, run for real: the
// answers of the dialog procedure, how each dialog ends and with what.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/dialog_win32.h"
#include "framework/exports_win32.h"
#include "framework/instance_win32.h"
#include "framework/palette_win32.h"
#include "test_helpers_win32.h"

#include <prsht.h> // after windows.h

namespace {

// Log of the TestDialog steps that ran, in order. SetUp clears it, and tests compare the whole
// sequence, so an extra or reordered step fails them.
std::vector<std::string> calls;
// Counts TestDialog destructor runs. Tests use it to check that RunModal with a delete flag of 1
// deleted the object exactly once, and that a flag of 0 deleted nothing.
int dialogsDestroyed = 0;

// Records each overridden step into calls and runs an optional script once, from the first
// WM_INITDIALOG. By then the box exists, so the script can post messages that the modal loop then
// delivers.
class TestDialog : public M_DIALOG {
  public:
    // The name defaults to TEST_DLG, the template in this program's resources;
    // MissingTemplateIsReported passes a name with no template.
    TestDialog(FEN_OBJ* parent, std::function<void(TestDialog&)> script, const char* name = "TEST_DLG")
        : M_DIALOG(parent, name), script_(std::move(script)) {}
    ~TestDialog() override { ++dialogsDestroyed; }
    // Returns consent, 1 by default. A script sets it to 0 to make the base OnOk refuse, which
    // leaves the box open.
    int CanClose() override {
        calls.push_back("CanClose");
        return consent;
    }
    void OnInitDialog(FEN_MESSAGE& msg) override {
        // bound=1 means the object already held its box handle when WM_INITDIALOG arrived.
        calls.push_back("InitDialog bound=" + std::to_string(hwnd == msg.hwnd));
        // The guard matters because AnswersOfTheDialogProcedure sends WM_INITDIALOG again from
        // inside the script; without it the script would run itself recursively.
        if (!initDone) {
            initDone = true;
            if (script_)
                script_(*this);
        }
    }
    void OnOk(FEN_MESSAGE& msg) override {
        calls.push_back("Ok");
        // The base decides the outcome: per the tests it asks CanClose and ends with
        // defaultResult, or stays open on a refusal.
        M_DIALOG::OnOk(msg);
    }
    void Command(FEN_MESSAGE& msg) override {
        // Only the low word of wParam (the control id) is logged; a notification code in the high
        // word is dropped.
        calls.push_back("Command " + std::to_string(msg.wParam & 0xFFFF));
        if (onCommand)
            onCommand(*this);
    }
    void OnOtherMessage(FEN_MESSAGE& msg) override {
        // Sent by the dialog manager before WM_INITDIALOG: must never get here.
        if (msg.message == WM_SETFONT)
            calls.push_back("SetFont");
        // Only WM_USER to WM_USER+99 reach onUser, passed as an offset (WM_USER+3 gives 3);
        // everything still goes on to the base.
        if (msg.message >= WM_USER && msg.message < WM_USER + 100 && onUser)
            onUser(*this, msg.message - WM_USER);
        M_DIALOG::OnOtherMessage(msg);
    }
    // Logs the value the dialog ends with, before RunModal returns it.
    void BeforeEnd(int32_t result) override { calls.push_back("BeforeEnd " + std::to_string(result)); }

    // Run once, from inside OnInitDialog.
    std::function<void(TestDialog&)> script_;
    // Called after each command that reaches Command; commands handled by OnOk, by the cancel path
    // or by an attached control never get here.
    std::function<void(TestDialog&)> onCommand;
    std::function<void(TestDialog&, int)> onUser;
    // What CanClose answers; 0 refuses OK.
    int consent = 1;
    bool initDone = false;
};

// Each test gets its own MAIN_INSTANCE on the executable's module handle, so dialogs load their
// template from this program.
class DialogTest : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        calls.clear();
        dialogsDestroyed = 0;
        // Made in SetUp and reset in TearDown, so the instance lives exactly as long as one test.
        instance_.emplace(GetModuleHandleA(nullptr));
    }
    void TearDown() override {
        // Reset before the base TearDown, the reverse of the order in SetUp.
        instance_.reset();
        FrameworkTest::TearDown();
    }
    std::optional<MAIN_INSTANCE> instance_;
};

TEST_F(DialogTest, HowTheDialogEnds) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        int32_t defaultResult;
        INT_PTR expected;
    };
    // OK ends with defaultResult (1 or 7); Cancel and the close box end with 0. MAKEWPARAM(IDOK,
    // 5) is 0x00050001, whose low word is still IDOK, so a notification code does not change the
    // outcome.
    const Case cases[] = {
        {"OK", WM_COMMAND, IDOK, 1, 1},
        {"OK with another default result", WM_COMMAND, IDOK, 7, 7},
        {"OK with a notification code", WM_COMMAND, MAKEWPARAM(IDOK, 5), 1, 1},
        {"Cancel", WM_COMMAND, IDCANCEL, 1, 0},
        {"Cancel with a notification code", WM_COMMAND, MAKEWPARAM(IDCANCEL, 9), 1, 0},
        {"close box", WM_CLOSE, 0, 1, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Reset for each case, because every case deletes one dialog.
        dialogsDestroyed = 0;
        TestDialog* dialog =
            new TestDialog(nullptr, [&](TestDialog& d) { PostMessageA(d.hwnd, test.message, test.wParam, 0); });
        dialog->defaultResult = test.defaultResult;
        // A second argument of 1 makes RunModal delete the object after the box ends;
        // ResultKeptWithoutDeletion passes 0.
        EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), test.expected);
        EXPECT_EQ(dialogsDestroyed, 1);
    }
}

// Calls the exported dialog procedure directly, from inside the running box, to read what it
// returns for each message.
TEST_F(DialogTest, AnswersOfTheDialogProcedure) {
    std::vector<std::pair<std::string, INT_PTR>> answers;
    HWND boxHandle = nullptr;
    TestDialog* dialog = new TestDialog(nullptr, [&](TestDialog& d) {
        boxHandle = d.hwnd;
        // The DC starts with text colour RGB(1, 2, 3), so any handler that touches it shows up in
        // GetTextColor.
        HDC dc = GetDC(d.hwnd);
        SetTextColor(dc, RGB(1, 2, 3));
        // Saved so the global is restored before the colour answers that don't check the DC.
        const COLORREF text = PALETTE::TextColour;
        PALETTE::TextColour = RGB(10, 20, 30); // the usual system black would count as unset
        // Records each answer under its label, in call order, for a single comparison at the end.
        auto ask = [&](const char* what, UINT message, WPARAM wParam) {
            answers.emplace_back(what, ::PasseDlgProc(d.hwnd, message, wParam, 0));
        };
        // An unhandled message is answered 0, which leaves it to the dialog manager's default
        // handling.
        ask("unknown", WM_USER + 50, 0);
        ask("ctlcolordlg", WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc));
        ask("ctlcolorscrollbar", WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc));
        ask("ctlcoloredit", WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc));
        EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3)); // nothing set on the edit's DC
        // Static controls get BackBrush and the palette's text colour set on their DC.
        ask("ctlcolorstatic", WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc));
        EXPECT_EQ(GetTextColor(dc), RGB(10, 20, 30));
        PALETTE::TextColour = text;
        ask("ctlcolorbtn", WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc));
        ask("ctlcolorlistbox", WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc));
        // With PALETTE::Active set, edits get BackBrush instead of 0; it is cleared again straight
        // away so later tests see the default.
        PALETTE::Active = true;
        ask("ctlcoloredit active", WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc));
        PALETTE::Active = false;
        ask("syscommand", WM_SYSCOMMAND, SC_KEYMENU);
        // Unlike WM_SYSCOMMAND, WM_TIMER is answered 1 (handled).
        ask("timer", WM_TIMER, 5);
        ReleaseDC(d.hwnd, dc);
        // The default OnInitDialog answers TRUE.
        answers.emplace_back("initdialog", ::PasseDlgProc(d.hwnd, WM_INITDIALOG, 0, 0));
        // A handle that is no dialog's is answered FALSE, even for WM_INITDIALOG
        // without an object in lParam.
        answers.emplace_back("foreign", ::PasseDlgProc(GetDesktopWindow(), WM_INITDIALOG, 0, 0));
        // Ends the box only after every ask, because the whole script runs inside OnInitDialog
        // before the loop starts.
        PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    M_DIALOG::RunModal(dialog, 1);
    // The brushes are read after the run, so the comparison holds only if the palette kept the
    // same brushes throughout.
    const INT_PTR dialogBrush = reinterpret_cast<INT_PTR>(PALETTE::DialogBrush);
    const INT_PTR backBrush = reinterpret_cast<INT_PTR>(PALETTE::BackBrush);
    std::vector<std::pair<std::string, INT_PTR>> expected = {
        {"unknown", 0},
        {"ctlcolordlg", dialogBrush},
        {"ctlcolorscrollbar", 0},
        {"ctlcoloredit", 0},
        {"ctlcolorstatic", backBrush},
        {"ctlcolorbtn", backBrush},
        {"ctlcolorlistbox", backBrush},
        {"ctlcoloredit active", backBrush},
        {"syscommand", 0},
        {"timer", 1},
        {"initdialog", 1},
        {"foreign", 0},
    };
    // Comparing label-value pairs reports the first wrong answer by its label.
    EXPECT_EQ(answers, expected);
    // Proves the script ran, so an empty answers list cannot pass by accident.
    EXPECT_NE(boxHandle, nullptr);
}

// Command 300 posts an OK that CanClose refuses, plus WM_USER+1, whose handler posts Cancel. The
// expected calls show that Cancel ends with 0 without asking CanClose.
TEST_F(DialogTest, OtherCommandsAndTheRefusedOk) {
    TestDialog* dialog = new TestDialog(nullptr, [](TestDialog& d) {
        d.consent = 0;
        PostMessageA(d.hwnd, WM_COMMAND, 300, 0);
    });
    dialog->onCommand = [](TestDialog& d) {
        // Refused because the script set consent to 0 before this runs.
        PostMessageA(d.hwnd, WM_COMMAND, IDOK, 0); // refused: stays open
        PostMessageA(d.hwnd, WM_USER + 1, 0, 0);
    };
    dialog->onUser = [](TestDialog& d, int) { PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0); };
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1", "Command 300", "Ok", "CanClose", "BeforeEnd 0"}));
}

// A child object with id 300 takes command 300 through its OnControlCommand, so the dialog's own
// Command never logs it.
TEST_F(DialogTest, AttachedObjectAnswersItsCommandId) {
    std::vector<std::string> seen;
    struct Control : FENETRE {
        Control(FEN_OBJ* parent, std::vector<std::string>* seen_) : FENETRE(parent, "c", nullptr), seen(seen_) {
            id = 300;
        }
        void OnControlCommand(FEN_MESSAGE& msg) override {
            seen->push_back("control " + std::to_string(msg.wParam & 0xFFFF));
        }
        // Refuses to close, which blocks the dialog's OK.
        int CanClose() override { return 0; }
        std::vector<std::string>* seen;
    };
    TestDialog* dialog = new TestDialog(nullptr, [](TestDialog& d) {
        PostMessageA(d.hwnd, WM_COMMAND, 300, 0);
        PostMessageA(d.hwnd, WM_COMMAND, IDOK, 0); // the attached object refuses
        PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    // The test keeps no pointer to the control; it is attached to the dialog as its parent.
    new Control(dialog, &seen);
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"control 300"}));
    // OnOk asked the attached object first, which refused: the dialog itself
    // was never asked.
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1", "Ok", "BeforeEnd 0"}));
}

TEST_F(DialogTest, MissingTemplateIsReported) {
    // Captures log channel 67 and channel 0; the failure text must reach each exactly once.
    LogCapture dialogs(67);
    LogCapture all(0);
    // FindResourceA with type 5 (RT_DIALOG) repeats the failing lookup, so the expected text
    // carries the same error code without hard-coding it.
    SetLastError(0);
    HRSRC probe = FindResourceA(GetModuleHandleA(nullptr), "NO_SUCH_DLG", MAKEINTRESOURCEA(5));
    EXPECT_EQ(probe, nullptr);
    std::string expectedText = "Erreur ProcessDialog " + std::to_string(GetLastError());
    TestDialog* dialog = new TestDialog(nullptr, nullptr, "NO_SUCH_DLG");
    // Saved so the test can check RunModal restored the nesting depth on the failure path too.
    int32_t depth = M_DIALOG::depth;
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), -1);
    EXPECT_EQ(M_DIALOG::depth, depth);
    EXPECT_EQ(dialogs.texts, (std::vector<std::string>{expectedText}));
    EXPECT_EQ(all.texts, (std::vector<std::string>{expectedText}));
    // The object is deleted even though its box was never made.
    EXPECT_EQ(dialogsDestroyed, 1);
}

// A null dialog gives 0 and logs nothing.
TEST_F(DialogTest, RunModalWithoutDialog) {
    LogCapture all(0);
    EXPECT_EQ(M_DIALOG::RunModal(nullptr, 1), 0);
    EXPECT_TRUE(all.texts.empty());
}

// A stack object with delete flag 0: RunModal must not delete it. Its hwnd keeps the dead handle,
// and FindDialog still maps that handle to the object.
TEST_F(DialogTest, ResultKeptWithoutDeletion) {
    TestDialog dialog(nullptr, [](TestDialog& d) { PostMessageA(d.hwnd, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(M_DIALOG::RunModal(&dialog, 0), 1);
    EXPECT_EQ(dialogsDestroyed, 0);
    EXPECT_NE(dialog.hwnd, nullptr); // keeps the old handle
    EXPECT_FALSE(IsWindow(dialog.hwnd));
    EXPECT_EQ(M_DIALOG::FindDialog(dialog.hwnd), &dialog);
}

TEST_F(DialogTest, CenterOnScreen) {
    // Expected left is (sw - width) / 2 with C++ truncation toward zero: width sw+1 gives -1/2 =
    // 0, width sw+3 gives -3/2 = -1. An odd height such as 101 truncates the same way, and dx and
    // dy are added after centring.
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int width, height, dx, dy;
        int left, top;
    };
    const Case cases[] = {
        {sw + 1, 100, 0, 0, 0, (sh - 100) / 2},
        {sw + 3, 100, 0, 0, -1, (sh - 100) / 2},
        {200, 101, 0, 0, (sw - 200) / 2, (sh - 101) / 2},
        {200, 100, 15, -20, (sw - 200) / 2 + 15, (sh - 100) / 2 - 20},
    };
    for (const Case& test : cases) {
        RECT got = {};
        TestDialog* dialog = new TestDialog(nullptr, [&](TestDialog& d) {
            // Resizes in place (SWP_NOMOVE) before centring, so CenterOnScreen works from the new
            // size.
            SetWindowPos(d.hwnd, nullptr, 0, 0, test.width, test.height, SWP_NOMOVE | SWP_NOZORDER);
            d.CenterOnScreen(test.dx, test.dy);
            // The rectangle is read while the box still exists.
            GetWindowRect(d.hwnd, &got);
            PostMessageA(d.hwnd, WM_COMMAND, IDOK, 0);
        });
        M_DIALOG::RunModal(dialog, 1);
        EXPECT_EQ(got.left, test.left) << test.width;
        EXPECT_EQ(got.top, test.top) << test.height;
        EXPECT_EQ(got.right - got.left, test.width);
    }
}

// The outer box opens the inner one from its WM_USER handler. The inner OK returns 1 first, then
// the outer box cancels, and depth rises by one for each running RunModal.
TEST_F(DialogTest, NestedDialogReturnsToTheOuterLoop) {
    // -5 is a value RunModal does not return here, so a missing assignment shows.
    INT_PTR innerResult = -5;
    int32_t depthInside = 0;
    TestDialog* outer = new TestDialog(nullptr, [](TestDialog& d) { PostMessageA(d.hwnd, WM_USER + 1, 0, 0); });
    outer->onUser = [&](TestDialog& d, int) {
        TestDialog* inner = new TestDialog(&d, [&](TestDialog& in) {
            depthInside = M_DIALOG::depth;
            // A dialog with a parent object is owned by that parent's box.
            EXPECT_EQ(GetWindow(in.hwnd, GW_OWNER), d.hwnd);
            PostMessageA(in.hwnd, WM_COMMAND, IDOK, 0);
        });
        innerResult = M_DIALOG::RunModal(inner, 1);
        calls.push_back("inner done");
        PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0);
    };
    int32_t depth = M_DIALOG::depth;
    EXPECT_EQ(M_DIALOG::RunModal(outer, 1), 0);
    EXPECT_EQ(innerResult, 1);
    EXPECT_EQ(depthInside, depth + 2);
    EXPECT_EQ(M_DIALOG::depth, depth);
    // The second InitDialog and the Ok, CanClose and BeforeEnd 1 belong to the inner box; the
    // final BeforeEnd 0 is the outer box's.
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1", "InitDialog bound=1", "Ok", "CanClose",
                                               "BeforeEnd 1", "inner done", "BeforeEnd 0"}));
    EXPECT_EQ(dialogsDestroyed, 2);
}

// A hook that takes one message and releases itself once.
struct Hook : DLG_HOOK {
    // Where Observe and Release write.
    std::vector<std::string>* log;
    // The expected "clear" means the dialog link is already emptied when Release is called.
    void Release() override { log->push_back(std::string("Release link=") + (dialog ? "set" : "clear")); }
    // Returning 1 takes the message, with msg.result as the procedure's answer; 0 lets it through
    // to the dialog.
    int32_t Filter(FEN_MESSAGE& msg) override {
        if (msg.message == WM_USER + 7) {
            msg.result = 42;
            return 1;
        }
        return 0;
    }
    void Observe(FEN_MESSAGE& msg) override {
        // Messages below WM_USER are skipped so commands and paint traffic stay out of the log.
        if (msg.message >= WM_USER)
            log->push_back("Observe " + std::to_string(msg.message - WM_USER));
    }
};

TEST_F(DialogTest, HookSeesMessagesFirstAndIsReleasedOnce) {
    std::vector<std::string> log;
    Hook hook;
    hook.log = &log;
    std::vector<INT_PTR> answers;
    TestDialog* dialog = new TestDialog(nullptr, [&](TestDialog& d) {
        d.hook = &hook;
        hook.dialog = &d;
        // Answered 42 by Filter, so it is never observed.
        answers.push_back(::PasseDlgProc(d.hwnd, WM_USER + 7, 0, 0));
        // Not taken by Filter, so it is observed and then answered 0 by the dialog.
        answers.push_back(::PasseDlgProc(d.hwnd, WM_USER + 8, 0, 0));
        PostMessageA(d.hwnd, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), 1);
    EXPECT_EQ(answers, (std::vector<INT_PTR>{42, 0}));
    // One Release for the whole run, at its end.
    EXPECT_EQ(log, (std::vector<std::string>{"Observe 8", "Release link=clear"}));
}

// A dialog whose parent window object goes while the dialog runs: the box
// ends and the object is deleted exactly once.
class ParentWindow : public FENETRE {
  public:
    // A WS_POPUP window, so it can exist with no parent window of its own.
    ParentWindow() : FENETRE(nullptr, "VelTestDialogOwner", nullptr) { style = WS_POPUP; }
};

// Destroying the owner while the modal loop runs must end the box. RunModal returns 0 and deletes
// the dialog once, and Fired() staying false shows the run ended without the guard.
TEST_F(DialogTest, DialogDeletedWithItsParentEndsOnce) {
    ParentWindow* owner = new ParentWindow();
    ASSERT_NE(owner->Create(), nullptr);
    TestDialog* dialog = new TestDialog(owner, [](TestDialog& d) { PostMessageA(d.hwnd, WM_USER + 2, 0, 0); });
    HWND ownerHandle = owner->hwnd;
    // Captures the handle, not the object, so the lambda never touches the owner object once its
    // window is gone.
    dialog->onUser = [ownerHandle](TestDialog&, int) { DestroyWindow(ownerHandle); };
    QuitGuard guard(10000);
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), 0);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(dialogsDestroyed, 1);
    EXPECT_FALSE(IsWindow(ownerHandle));
}

// WM_CLOSE sent to the owner asks the running dialog's CanClose once, then ends it with 0 and
// takes the owner window away.
TEST_F(DialogTest, ClosingTheParentEndsTheRunningDialog) {
    ParentWindow* owner = new ParentWindow();
    ASSERT_NE(owner->Create(), nullptr);
    TestDialog* dialog = new TestDialog(owner, [](TestDialog& d) { PostMessageA(d.hwnd, WM_USER + 3, 0, 0); });
    HWND ownerHandle = owner->hwnd;
    dialog->onUser = [ownerHandle](TestDialog&, int) { SendMessageA(ownerHandle, WM_CLOSE, 0, 0); };
    QuitGuard guard(10000);
    EXPECT_EQ(M_DIALOG::RunModal(dialog, 1), 0);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(dialogsDestroyed, 1);
    EXPECT_FALSE(IsWindow(ownerHandle));
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1", "CanClose", "BeforeEnd 0"}));
}

// A plain framework window is no dialog: FindDialog gives null and the dialog procedure answers 0.
TEST_F(DialogTest, FindDialogTakesNoWindow) {
    ParentWindow* w = new ParentWindow();
    ASSERT_NE(w->Create(), nullptr);
    EXPECT_EQ(M_DIALOG::FindDialog(w->hwnd), nullptr);
    EXPECT_EQ(::PasseDlgProc(w->hwnd, WM_USER, 0, 0), 0);
    // Only the window is destroyed here; the test does not delete the object.
    DestroyWindow(w->hwnd);
}

// A property-sheet page's procedure finds its object in the page record; a
// modeless dialog ends by destroying its box.
TEST_F(DialogTest, SheetPageBindsThroughItsPageRecordAndEndsModeless) {
    // The object is passed in the page record's lParam, and the record itself is the init
    // parameter. PasseSheetDlgProc has to look one level deeper than PasseDlgProc.
    TestDialog dialog(nullptr, nullptr);
    // Marks it modeless, so ending destroys the box rather than ending a modal loop.
    dialog.modeless = 1;
    PROPSHEETPAGEA page = {};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(&dialog);
    // CreateDialogParamA returns after WM_INITDIALOG, so the object is already bound when the
    // checks below run.
    HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "TEST_DLG", nullptr, ::PasseSheetDlgProc,
                                  reinterpret_cast<LPARAM>(&page));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(dialog.hwnd, box);
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1"}));
    PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    // Pumps until the cancel has destroyed the box.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"InitDialog bound=1", "BeforeEnd 0"}));
}

} // namespace
