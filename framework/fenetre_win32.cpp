/*
 * Implements the window-owning objects. FEN_OBJ links every live window and dialog object into a
 * doubly linked list that is searched by system handle. FENETRE creates windows of the two
 * registered classes and turns their messages into virtual calls. PasseWndProc reads the object
 * from the window's extra bytes at offset 0; on a miss it finds the object by handle and stores it
 * there, so binding happens on the first message after Create has set hwnd. WindowProc then
 * returns either msg.result or DefWindowProcA's answer when a handler set callDefault.
 * MAIN_FENETRE first offers every message to APPLI_MSG::Dispatch and ends the message loop when
 * its window is destroyed.
 */
#include "framework/fenetre_win32.h"

#include "framework/exports_win32.h"
#include "framework/instance_win32.h"
#include "framework/appli_msg.h"
#include "support/text.h"

FEN_OBJ* FEN_OBJ::Newest = nullptr;
FEN_OBJ* FEN_OBJ::Oldest = nullptr;
char FEN_OBJ::MessageText[256];

// ---- FEN_OBJ ----

FEN_OBJ::FEN_OBJ(FEN_OBJ* parent_) : OBJET(parent_, 0) {
    style = WS_OVERLAPPEDWINDOW;
    // CW_USEDEFAULT lets the system choose position and size unless a derived class sets them
    // before Create.
    x = static_cast<int32_t>(CW_USEDEFAULT);
    y = static_cast<int32_t>(CW_USEDEFAULT);
    width = static_cast<int32_t>(CW_USEDEFAULT);
    height = static_cast<int32_t>(CW_USEDEFAULT);
    id = 0;
    createParam = nullptr;
    hwnd = nullptr;
    // The new object becomes Newest; the previous Newest, if any, now points to it through newer,
    // and an empty list also makes it Oldest.
    older = Newest;
    Newest = this;
    newer = nullptr;
    if (!Oldest)
        Oldest = this;
    else
        older->newer = this;
    // The parent's handle is copied now, so a parent must have its window before the child is
    // constructed, or the child gets no owner window.
    parentHwnd = parent_ ? parent_->hwnd : nullptr;
}

FEN_OBJ::~FEN_OBJ() {
    // Unlinks from both directions; the Oldest and Newest checks cover the ends, where older or
    // newer is null.
    if (Oldest == this)
        Oldest = newer;
    else
        older->newer = newer;
    if (Newest == this)
        Newest = older;
    else
        newer->older = older;
}

int FEN_OBJ::HasId(uint32_t commandId) {
    // With the default id 0, the object answers to command id 0.
    return commandId == id ? 1 : 0;
}
int FEN_OBJ::IsDialog() {
    return 0;
}
void FEN_OBJ::OnMeasureItem(FEN_MESSAGE&) {}
void FEN_OBJ::OnDrawItem(FEN_MESSAGE&) {}
void FEN_OBJ::OnControlCommand(FEN_MESSAGE&) {}

FEN_OBJ* FEN_OBJ::FindByHandle(HWND handle) {
    // The search runs from newest to oldest, so the most recent object holding a handle wins.
    for (FEN_OBJ* object = Newest; object; object = object->older)
        if (object->hwnd == handle)
            return object;
    return nullptr;
}

int FEN_OBJ::OfferCommand(FEN_MESSAGE& msg) {
    uint32_t commandId = msg.wParam & 0xFFFF;
    // A child is a window when it is on the list every window object joins:
    // no run-time type information is needed (nor carried by the launcher).
    for (OBJET* child = lastChild; child; child = child->prevSibling) {
        if (!child->HasId(commandId))
            continue;
        for (FEN_OBJ* window = Newest; window; window = window->older) {
            if (static_cast<OBJET*>(window) == child) {
                window->OnControlCommand(msg);
                return 1;
            }
        }
    }
    return 0;
}

void FEN_OBJ::ShowMessage(const char* text, uint32_t type) {
    // Longer texts are cut to 255 characters plus the terminator.
    if (text)
        TextCopy(MessageText, text, 256);
    const char* caption = MAIN_INSTANCE::Current ? MAIN_INSTANCE::Current->appName : nullptr;
    // Without an application instance the caption is null, and the system shows its default
    // caption.
    MessageBoxA(hwnd, MessageText, caption, type);
}

// ---- FENETRE ----

FENETRE::FENETRE(FEN_OBJ* parent_, const char* title_, HINSTANCE instance_) : FEN_OBJ(parent_) {
    isMain = 0;
    instance = MAIN_INSTANCE::Current ? MAIN_INSTANCE::Current->instance : nullptr;
    // Child windows by default; MAIN_FENETRE replaces this with an overlapped style.
    style = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU;
    title[0] = 0;
    TextCopy(title, title_, sizeof title);
    if (instance_)
        instance = instance_;
}

FENETRE::~FENETRE() {
    // An object deleted while its window lives on (its parent object went
    // first, or its owner deleted it) must not stay bound to that window: its
    // later messages then find no object and get the default processing.
    if (hwnd && IsWindow(hwnd) && GetWindowLongPtrA(hwnd, 0) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(hwnd, 0, 0);
}

int FENETRE::Close() {
    if (!CanClose())
        return 0;
    // For a plain FENETRE the object is gone once WM_DESTROY has run, so callers must not use it
    // after a return of 1.
    DestroyWindow(hwnd);
    return 1;
}

LRESULT FENETRE::WindowProc(FEN_MESSAGE& msg) {
    switch (msg.message) {
    case WM_PAINT:
        OnPaint(msg);
        break;
    case WM_CLOSE:
        OnClose(msg);
        break;
    case WM_DESTROY:
        OnDestroy(msg);
        break; // may delete this object
    case WM_TIMER:
        OnTimer(msg);
        break;
    case WM_CREATE:
        OnCreate(msg);
        break;
    case WM_SETFOCUS:
        OnSetFocus(msg);
        break;
    case WM_KILLFOCUS:
        OnKillFocus(msg);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(msg);
        break;
    case WM_NCLBUTTONDOWN:
        OnNcLButtonDown(msg);
        break;
    case WM_NCLBUTTONUP:
        OnNcLButtonUp(msg);
        break;
    case WM_NCLBUTTONDBLCLK:
        OnNcLButtonDblClk(msg);
        break;
    case WM_NCPAINT:
        OnNcPaint(msg);
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(msg);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(msg);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(msg);
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(msg);
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(msg);
        break;
    case WM_KEYUP:
        OnKeyUp(msg);
        break;
    case WM_KEYDOWN:
        OnKeyDown(msg);
        break;
    case WM_CHAR:
        OnChar(msg);
        break;
    case WM_HSCROLL:
        OnHScroll(msg);
        break;
    case WM_VSCROLL:
        OnVScroll(msg);
        break;
    case WM_SIZE:
        OnSize(msg);
        break;
    case WM_MOVE:
        OnMove(msg);
        break;
    case WM_COMMAND:
        OnCommand(msg);
        break;
    case WM_SYSCOMMAND:
        // Set before the handler, so OnSysCommand can clear it to stop the system's own handling.
        msg.callDefault = 1;
        OnSysCommand(msg);
        break;
    case WM_PARENTNOTIFY:
        OnParentNotify(msg);
        break;
    case WM_CTLCOLOREDIT:
        OnCtlColorEdit(msg);
        break;
    case WM_ACTIVATE:
        OnActivate(msg);
        break;
    case WM_MENUCHAR:
        OnMenuChar(msg);
        break;
    case WM_GETDLGCODE:
        OnGetDlgCode(msg);
        break;
    case WM_SETFONT:
        OnSetFont(msg);
        break;
    case WM_QUERYENDSESSION:
        OnQueryEndSession(msg);
        break;
    case WM_DRAWITEM:
        OnDrawItem(msg);
        break;
    case WM_MEASUREITEM:
        OnMeasureItem(msg);
        break;
    default:
        OnOtherMessage(msg);
        break;
    }
    // Only the record from here on: the object may be gone.
    if (msg.callDefault)
        return DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    return msg.result;
}

int32_t FENETRE::ReservedK(FEN_MESSAGE&) {
    return 0;
}

void FENETRE::StoreTitle(FEN_MESSAGE& msg) {
    // Treats lParam as a text address and cuts the copy to 79 characters.
    TextCopy(title, reinterpret_cast<const char*>(msg.lParam), sizeof title);
}

void FENETRE::OnPaint(FEN_MESSAGE& msg) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint validate the update region even if Paint draws nothing; otherwise
    // WM_PAINT would keep coming.
    HDC dc = BeginPaint(msg.hwnd, &paint);
    Paint(dc, &paint);
    EndPaint(msg.hwnd, &paint);
}

void FENETRE::OnClose(FEN_MESSAGE&) {
    CloseAll(1);
}

void FENETRE::OnDestroy(FEN_MESSAGE& msg) {
    // The slot is cleared and hwnd nulled before the delete. Later messages then neither read the
    // slot nor find this object by handle, and the destructor skips its own unbinding.
    SetWindowLongPtrA(msg.hwnd, 0, 0);
    hwnd = nullptr;
    delete this;
}

void FENETRE::OnTimer(FEN_MESSAGE&) {}
void FENETRE::OnCreate(FEN_MESSAGE&) {}
void FENETRE::OnSetFocus(FEN_MESSAGE&) {}
void FENETRE::OnKillFocus(FEN_MESSAGE&) {}
void FENETRE::OnMouseMove(FEN_MESSAGE&) {}
void FENETRE::OnNcLButtonDown(FEN_MESSAGE& msg) {
    // Non-client clicks and painting go to DefWindowProcA so that dragging, caption buttons and
    // the frame keep working.
    msg.callDefault = 1;
}
void FENETRE::OnNcLButtonUp(FEN_MESSAGE& msg) {
    msg.callDefault = 1;
}
void FENETRE::OnNcLButtonDblClk(FEN_MESSAGE& msg) {
    msg.callDefault = 1;
}
void FENETRE::OnNcPaint(FEN_MESSAGE& msg) {
    msg.callDefault = 1;
}
void FENETRE::OnLButtonDblClk(FEN_MESSAGE&) {}
void FENETRE::OnLButtonDown(FEN_MESSAGE&) {}
void FENETRE::OnLButtonUp(FEN_MESSAGE&) {}
void FENETRE::OnRButtonDown(FEN_MESSAGE&) {}
void FENETRE::OnRButtonUp(FEN_MESSAGE&) {}
void FENETRE::OnKeyUp(FEN_MESSAGE&) {}
void FENETRE::OnKeyDown(FEN_MESSAGE&) {}
void FENETRE::OnChar(FEN_MESSAGE&) {}

void FENETRE::OnHScroll(FEN_MESSAGE& msg) {
    // The high word is meaningful only for the thumb codes. Example: wParam 0x00320005 is
    // SB_THUMBTRACK at position 50. Codes not listed, such as SB_ENDSCROLL, are ignored.
    int32_t position = static_cast<int32_t>((msg.wParam >> 16) & 0xFFFF);
    // A null lParam means the window's own scroll bar rather than a scroll-bar control.
    HWND bar = reinterpret_cast<HWND>(msg.lParam);
    switch (msg.wParam & 0xFFFF) {
    case SB_LINEUP:
        OnHLineUp(position);
        break;
    case SB_LINEDOWN:
        OnHLineDown(position);
        break;
    case SB_PAGEUP:
        OnHPageUp(position);
        break;
    case SB_PAGEDOWN:
        OnHPageDown(position);
        break;
    case SB_THUMBPOSITION:
        OnHThumbPosition(position, bar);
        break;
    case SB_THUMBTRACK:
        OnHThumbTrack(position, bar);
        break;
    default:
        break;
    }
}

void FENETRE::OnVScroll(FEN_MESSAGE& msg) {
    int32_t position = static_cast<int32_t>((msg.wParam >> 16) & 0xFFFF);
    HWND bar = reinterpret_cast<HWND>(msg.lParam);
    switch (msg.wParam & 0xFFFF) {
    case SB_LINEUP:
        OnVLineUp(position);
        break;
    case SB_LINEDOWN:
        OnVLineDown(position);
        break;
    case SB_PAGEUP:
        OnVPageUp(position);
        break;
    case SB_PAGEDOWN:
        OnVPageDown(position);
        break;
    case SB_THUMBPOSITION:
        OnVThumbPosition(position, bar);
        break;
    case SB_THUMBTRACK:
        OnVThumbTrack(position, bar);
        break;
    default:
        break;
    }
}

void FENETRE::OnHLineUp(int32_t) {}
void FENETRE::OnHLineDown(int32_t) {}
void FENETRE::OnHPageUp(int32_t) {}
void FENETRE::OnHPageDown(int32_t) {}
void FENETRE::OnHThumbTrack(int32_t, HWND) {}
void FENETRE::OnHThumbPosition(int32_t, HWND) {}
void FENETRE::OnVLineUp(int32_t) {}
void FENETRE::OnVLineDown(int32_t) {}
void FENETRE::OnVPageUp(int32_t) {}
void FENETRE::OnVPageDown(int32_t) {}
void FENETRE::OnVThumbTrack(int32_t, HWND) {}
void FENETRE::OnVThumbPosition(int32_t, HWND) {}
void FENETRE::OnSize(FEN_MESSAGE&) {}
void FENETRE::OnMove(FEN_MESSAGE&) {}

void FENETRE::OnCommand(FEN_MESSAGE& msg) {
    if (!OfferCommand(msg))
        Command(msg);
}

void FENETRE::Command(FEN_MESSAGE&) {}
void FENETRE::OnSysCommand(FEN_MESSAGE&) {}
void FENETRE::OnParentNotify(FEN_MESSAGE&) {}
void FENETRE::ReservedL(FEN_MESSAGE&) {}

void FENETRE::OnCtlColorEdit(FEN_MESSAGE& msg) {
    if (!PALETTE::Active) {
        msg.callDefault = 1;
        return;
    }
    // Answers with the palette's brush for the edit control's device context.
    msg.result = reinterpret_cast<intptr_t>(PALETTE::ColourControl(reinterpret_cast<HDC>(msg.wParam)));
}

void FENETRE::OnActivate(FEN_MESSAGE&) {}
void FENETRE::OnMenuChar(FEN_MESSAGE& msg) {
    // 0 tells the system to discard the menu character.
    msg.result = 0;
}
void FENETRE::OnGetDlgCode(FEN_MESSAGE&) {}
void FENETRE::OnSetFont(FEN_MESSAGE&) {}

void FENETRE::OnQueryEndSession(FEN_MESSAGE& msg) {
    MAIN_INSTANCE* current = MAIN_INSTANCE::Current;
    // Ending the session is allowed (result 1) only if the instance agrees and CloseAll(1)
    // succeeds; otherwise the result stays 0.
    if ((!current || current->CanClose()) && CloseAll(1))
        msg.result = 1;
}

void FENETRE::OnOtherMessage(FEN_MESSAGE& msg) {
    msg.callDefault = 1;
}
void FENETRE::AfterCreate() {}
void FENETRE::Paint(HDC, PAINTSTRUCT*) {}

HWND FENETRE::Create() {
    // A window already made is not replaced; null is returned, as it is when CreateWindowExA
    // fails.
    if (hwnd)
        return nullptr;
    hwnd = CreateWindowExA(0, isMain ? "OW_MAIN" : "OW_CHILD", title, style, x, y, width, height, parentHwnd,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance, createParam);
    // Called even when creation failed, with hwnd null.
    AfterCreate();
    return hwnd;
}

const char* FENETRE::CloseText() {
    return "&Fermeture";
}

int FENETRE::RegisterClasses(HINSTANCE instance_) {
    WNDCLASSA child = {};
    child.style = CS_DBLCLKS;
    child.lpfnWndProc = ::PasseWndProc;
    child.cbClsExtra = 0;
    // One pointer-sized slot at offset 0 holds the bound object for PasseWndProc.
    child.cbWndExtra = sizeof(void*); // the bound object: 4 bytes on the 32-bit target
    child.hInstance = instance_;
    child.hIcon = PALETTE::ChildIcon;
    child.hCursor = PALETTE::ArrowCursor;
    child.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    child.lpszMenuName = nullptr;
    child.lpszClassName = "OW_CHILD";
    if (!RegisterClassA(&child))
        return 0;
    // The main class copies the child class and changes its style, icon, background and name; it
    // is not tried if the child class failed.
    WNDCLASSA main = child;
    main.style = 0;
    main.hIcon = PALETTE::MainIcon;
    main.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
    main.lpszClassName = "OW_MAIN";
    return RegisterClassA(&main) ? 1 : 0;
}

LRESULT CALLBACK FENETRE::PasseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FEN_MESSAGE msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // Handlers answer 0 unless they set a result or ask for default processing.
    msg.result = 0;
    msg.callDefault = 0;
    FENETRE* object = reinterpret_cast<FENETRE*>(GetWindowLongPtrA(window, 0));
    if (!object) {
        FEN_OBJ* found = FEN_OBJ::FindByHandle(window);
        if (!found)
            return DefWindowProcA(window, message, wParam, lParam);
        // Only FENETRE objects share this window procedure; a dialog holding
        // the same handle is never taken for one (a window object is one or
        // the other).
        if (found->IsDialog())
            return DefWindowProcA(window, message, wParam, lParam);
        object = static_cast<FENETRE*>(found);
        // Cached so that later messages skip the list search.
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(object));
    }
    return object->WindowProc(msg);
}

// ---- MAIN_FENETRE ----

MAIN_FENETRE::MAIN_FENETRE(const char* title_) : FENETRE(nullptr, title_, nullptr) {
    style = WS_OVERLAPPEDWINDOW;
    isMain = 1;
}

MAIN_FENETRE::~MAIN_FENETRE() {
    PALETTE::ReleaseObjects();
}

LRESULT MAIN_FENETRE::WindowProc(FEN_MESSAGE& msg) {
    // A non-zero Dispatch answers the message with msg.result, skipping all FENETRE handlers and
    // default processing.
    if (APPLI_MSG::Dispatch(msg))
        return msg.result;
    return FENETRE::WindowProc(msg);
}

void MAIN_FENETRE::OnClose(FEN_MESSAGE&) {
    MAIN_INSTANCE* current = MAIN_INSTANCE::Current;
    // The main window closes only if the application instance, when there is one, agrees.
    if (!current || current->CanClose())
        CloseAll(1);
}

// Unlike FENETRE::OnDestroy, neither deletes the object nor clears hwnd. The quit message ends the
// message loop.
void MAIN_FENETRE::OnDestroy(FEN_MESSAGE& msg) {
    BeforeQuit();
    PostQuitMessage(0);
    SetWindowLongPtrA(msg.hwnd, 0, 0);
}

void MAIN_FENETRE::BeforeQuit() {}
