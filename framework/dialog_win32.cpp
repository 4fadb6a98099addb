/*
 * Runs dialog boxes from resource templates and turns each dialog procedure call into a virtual
 * call on the M_DIALOG bound to the box. ProcessDialog marks the object running with the kCreating
 * placeholder handle, then DialogBoxParamA calls back through PasseDlgProc, or PasseSheetDlgProc
 * for property-sheet pages. Deliver binds the object to the real handle on WM_INITDIALOG.
 * HandleMessage lets an optional DLG_HOOK filter first, then dispatches. EndWith detaches the hook
 * and ends the box, and an object reference held across the run tells whether the object outlived
 * its box.
 */
#include "framework/dialog_win32.h"

#include <prsht.h>

#include "framework/exports_win32.h"
#include "framework/instance_win32.h"
#include "support/log.h"
#include "support/text.h"

// Shared by all dialogs; it is raised and lowered around each ProcessDialog run, including a
// failed one.
int32_t M_DIALOG::depth = 0;

namespace {
// Placeholder handle set before DialogBoxParamA. If it is still present afterwards, WM_INITDIALOG
// never reached the object. The destructor skips it because no box exists yet.
HWND const kCreating = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Runs one dialog procedure call for the object bound on WM_INITDIALOG.
INT_PTR Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, M_DIALOG* fromInit) {
    FEN_MESSAGE msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.result = 1;
    msg.callDefault = 0;
    M_DIALOG* dialog = M_DIALOG::FindDialog(hwnd);
    // Before WM_INITDIALOG the handle is still kCreating, so no object matches. Those messages
    // return 0, which leaves them to the dialog manager.
    if (!dialog) {
        if (message != WM_INITDIALOG || !fromInit)
            return 0;
        dialog = fromInit;
        dialog->hwnd = hwnd;
    }
    return dialog->HandleMessage(msg);
}
} // namespace

M_DIALOG::M_DIALOG(FEN_OBJ* parent_, const char* templateName_) : FEN_OBJ(parent_) {
    modeless = 0;
    defaultResult = IDOK;
    hook = nullptr;
    running = 0;
    templateName[0] = 0;
    TextCopy(templateName, templateName_, sizeof templateName);
}

M_DIALOG::~M_DIALOG() {
    // Deleted under its running box (its parent object went first): end the
    // box, which no object answers for any more.
    if (running && hwnd && hwnd != kCreating && IsWindow(hwnd)) {
        if (modeless)
            DestroyWindow(hwnd);
        else
            EndDialog(hwnd, 0);
    }
    if (hook) {
        hook->dialog = nullptr;
        hook->Release();
        hook = nullptr;
    }
}

// If CanClose refuses, the box stays open and 0 is returned. Otherwise the box ends with 0 and 1
// is returned.
int M_DIALOG::Close() {
    if (!running)
        return OBJET::Close();
    if (!CanClose())
        return 0;
    EndWith(0);
    return 1;
}

int M_DIALOG::IsDialog() {
    return 1;
}

INT_PTR M_DIALOG::RunModal(M_DIALOG* dialog, int deleteAfter) {
    if (!dialog)
        return 0;
    // Held before the run, because a parent deleted during the run takes this dialog with it. The
    // reference's object field is checked afterwards so that the dialog is not deleted a second
    // time.
    OBJ_REF* ref = dialog->HoldRef();
    INT_PTR result = dialog->ProcessDialog();
    // The object may have been deleted during the run (its parent went).
    if (deleteAfter && ref->object)
        delete dialog;
    OBJET::ReleaseRef(ref);
    return result;
}

INT_PTR M_DIALOG::ProcessDialog() {
    modeless = 0;
    depth = depth + 1;
    hwnd = kCreating;
    // Set before the call so that Close and the destructor, reached from inside the box, know a
    // box is running.
    running = 1;
    OBJ_REF* ref = HoldRef();
    HINSTANCE module = MAIN_INSTANCE::Current ? MAIN_INSTANCE::Current->instance : nullptr;
    INT_PTR result = DialogBoxParamA(module, templateName, parentHwnd, ::PasseDlgProc, reinterpret_cast<LPARAM>(this));
    // Read at once, before any later call can overwrite it.
    DWORD error = GetLastError();
    // Members are touched only while the object still exists; depth is static and is updated
    // either way.
    bool alive = ref->object != nullptr;
    OBJET::ReleaseRef(ref);
    if (alive) {
        running = 0;
        if (hwnd == kCreating) {
            char text[256];
            TextFormat(text, sizeof text, "Erreur ProcessDialog %d", static_cast<int32_t>(error));
            LogReport(kLogDialogs, text);
        }
    }
    depth = depth - 1;
    return result;
}

intptr_t M_DIALOG::HandleMessage(FEN_MESSAGE& msg) {
    if (hook && hook->Filter(msg))
        return msg.result;
    switch (msg.message) {
    case WM_MOVE:
        OnMove(msg);
        break;
    case WM_SIZE:
        OnSize(msg);
        break;
    case WM_CLOSE:
        OnClose(msg);
        break;
    case WM_KEYDOWN:
        OnKeyDown(msg);
        break;
    case WM_KEYUP:
        OnKeyUp(msg);
        break;
    case WM_CHAR:
        OnChar(msg);
        break;
    case WM_INITDIALOG:
        OnInitDialog(msg);
        break;
    case WM_COMMAND:
        OnCommand(msg);
        break;
    case WM_TIMER:
        OnTimer(msg);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(msg);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(msg);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(msg);
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(msg);
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(msg);
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(msg);
        break;
    case WM_DRAWITEM:
        OnDrawItem(msg);
        break;
    case WM_SYSCOMMAND:
        // With 0 the dialog manager also processes the system command, unless OnSysCommand sets
        // another result.
        msg.result = 0;
        OnSysCommand(msg);
        break;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        // For dialogs, the brush handle itself is the answer to WM_CTLCOLOR messages.
        msg.result = reinterpret_cast<intptr_t>(PALETTE::ColourControl(reinterpret_cast<HDC>(msg.wParam)));
        break;
    case WM_CTLCOLOREDIT:
        if (PALETTE::Active)
            msg.result = reinterpret_cast<intptr_t>(PALETTE::ColourControl(reinterpret_cast<HDC>(msg.wParam)));
        else
            msg.result = 0;
        break;
    case WM_CTLCOLORDLG:
        msg.result = reinterpret_cast<intptr_t>(PALETTE::DialogBrush);
        break;
    default:
        // Only messages without their own case reach the hook's Observe; WM_MEASUREITEM is one of
        // them.
        if (hook)
            hook->Observe(msg);
        OnOtherMessage(msg);
        break;
    }
    return msg.result;
}

// The box stays open unless CloseAll(0) returns non-zero.
void M_DIALOG::OnOk(FEN_MESSAGE&) {
    if (CloseAll(0))
        EndWith(defaultResult);
}

void M_DIALOG::OnCancel(FEN_MESSAGE&) {
    EndWith(0);
}

void M_DIALOG::OnCommand(FEN_MESSAGE& msg) {
    // The low word of wParam is the command id. IDOK and IDCANCEL are handled here and are never
    // offered to child objects.
    switch (msg.wParam & 0xFFFF) {
    case IDOK:
        OnOk(msg);
        break;
    case IDCANCEL:
        OnCancel(msg);
        break;
    default:
        // Child window objects get the first chance; Command runs only when none claims the id.
        if (!OfferCommand(msg))
            Command(msg);
        break;
    }
}

void M_DIALOG::Command(FEN_MESSAGE&) {}
void M_DIALOG::OnSysCommand(FEN_MESSAGE&) {}
void M_DIALOG::OnInitDialog(FEN_MESSAGE&) {}
// The close box ends the dialog like Cancel, with 0.
void M_DIALOG::OnClose(FEN_MESSAGE& msg) {
    OnCancel(msg);
}
void M_DIALOG::OnTimer(FEN_MESSAGE&) {}
void M_DIALOG::OnMouseMove(FEN_MESSAGE&) {}
void M_DIALOG::OnLButtonDblClk(FEN_MESSAGE&) {}
void M_DIALOG::OnLButtonDown(FEN_MESSAGE&) {}
void M_DIALOG::OnLButtonUp(FEN_MESSAGE&) {}
void M_DIALOG::OnRButtonDown(FEN_MESSAGE&) {}
void M_DIALOG::OnRButtonUp(FEN_MESSAGE&) {}
void M_DIALOG::OnKeyUp(FEN_MESSAGE&) {}
void M_DIALOG::OnKeyDown(FEN_MESSAGE&) {}
void M_DIALOG::OnChar(FEN_MESSAGE&) {}
void M_DIALOG::OnSize(FEN_MESSAGE&) {}
void M_DIALOG::OnMove(FEN_MESSAGE&) {}
// Resets the default TRUE to 0, so unlisted messages count as unprocessed.
void M_DIALOG::OnOtherMessage(FEN_MESSAGE& msg) {
    msg.result = 0;
}
void M_DIALOG::BeforeEnd(int32_t) {}

void M_DIALOG::EndWith(int32_t result) {
    // The hook is detached first, so neither BeforeEnd nor later messages pass through it.
    if (hook) {
        DLG_HOOK* ending = hook;
        ending->dialog = nullptr;
        ending->Release();
        hook = nullptr;
    }
    BeforeEnd(result);
    if (modeless)
        DestroyWindow(hwnd);
    else
        EndDialog(hwnd, result);
}

// Example: a 1024-pixel primary screen and a 300-pixel box give left 362, plus dx.
void M_DIALOG::CenterOnScreen(int32_t dx, int32_t dy) {
    RECT box;
    GetWindowRect(hwnd, &box);
    int32_t boxWidth = box.right - box.left;
    int32_t boxHeight = box.bottom - box.top;
    int32_t left = (GetSystemMetrics(SM_CXSCREEN) - boxWidth) / 2 + dx;
    int32_t top = (GetSystemMetrics(SM_CYSCREEN) - boxHeight) / 2 + dy;
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

M_DIALOG* M_DIALOG::FindDialog(HWND handle) {
    FEN_OBJ* found = FindByHandle(handle);
    if (found && found->IsDialog())
        return static_cast<M_DIALOG*>(found); // the only window object that is a dialog
    return nullptr;
}

INT_PTR CALLBACK M_DIALOG::PasseDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // For a plain box, WM_INITDIALOG's lParam is the value given to DialogBoxParamA, which is the
    // object.
    M_DIALOG* fromInit = message == WM_INITDIALOG ? reinterpret_cast<M_DIALOG*>(lParam) : nullptr;
    return Deliver(hwnd, message, wParam, lParam, fromInit);
}

INT_PTR CALLBACK M_DIALOG::PasseSheetDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    M_DIALOG* fromInit = nullptr;
    // For a property-sheet page, lParam points to the page's PROPSHEETPAGEA, and that structure's
    // own lParam carries the object.
    if (message == WM_INITDIALOG && lParam)
        fromInit = reinterpret_cast<M_DIALOG*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
    return Deliver(hwnd, message, wParam, lParam, fromInit);
}
