// Windows of the framework: every system window message becomes a call of a
// virtual operation of the object bound to the window.
#pragma once
#include <windows.h>
#include <cstdint>
#include "framework/fen_message.h"
#include "framework/objet.h"
#include "framework/palette_win32.h"

// Creation attributes of a window.
struct FEN_ATTRIB {
    uint32_t style;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t id;       // menu handle of a main window, id of a child; command id (HasId)
    void* createParam; // handed to CreateWindowExA
};

// Every object that owns a system window: windows and dialogs. All live ones
// form the window list (newest first), searched by handle.
class FEN_OBJ : public OBJET, public PALETTE, public FEN_ATTRIB {
  public:
    // parent: a FEN_OBJ or null; its window becomes parentHwnd.
    explicit FEN_OBJ(FEN_OBJ* parent);
    ~FEN_OBJ() override;

    // ---- Overridden by derived classes; the added operations in slot order.
    int HasId(uint32_t id) override;
    virtual int IsDialog();
    virtual void OnMeasureItem(FEN_MESSAGE& msg);
    virtual void OnDrawItem(FEN_MESSAGE& msg);
    virtual void OnControlCommand(FEN_MESSAGE& msg);

    // ---- Used by callers.
    // Offers a WM_COMMAND to the attached objects, earliest first; 1 when one
    // answered to the id (and got OnControlCommand).
    int OfferCommand(FEN_MESSAGE& msg);
    // Message box owned by this window, captioned with the application name; a
    // null text shows the previous text again. At most 255 characters.
    void ShowMessage(const char* text, uint32_t type);

    static FEN_OBJ* FindByHandle(HWND handle);

    // ---- The framework's own state: the window list and the system window.
    FEN_OBJ* older;
    FEN_OBJ* newer;
    HWND hwnd;       // null until made; a dialog holds -1 while being created
    HWND parentHwnd; // the parent's window at construction

    static FEN_OBJ* Newest;
    static FEN_OBJ* Oldest;
    static char MessageText[256];
};

// A window of class "OW_CHILD" (or "OW_MAIN" for main windows).
class FENETRE : public FEN_OBJ {
  public:
    // instance null: the current application instance's handle.
    FENETRE(FEN_OBJ* parent, const char* title, HINSTANCE instance);
    ~FENETRE() override;

    // ---- Overridden by derived classes; the added operations in slot order.
    int Close() override; // destroys the system window; OnDestroy deletes
    virtual LRESULT WindowProc(FEN_MESSAGE& msg);
    virtual int32_t ReservedK(FEN_MESSAGE& msg);
    virtual void StoreTitle(FEN_MESSAGE& msg);
    virtual void OnPaint(FEN_MESSAGE& msg);
    virtual void OnClose(FEN_MESSAGE& msg);
    virtual void OnDestroy(FEN_MESSAGE& msg);
    virtual void OnTimer(FEN_MESSAGE& msg);
    // Never called for windows made by Create, by design: WM_CREATE arrives
    // before hwnd is bound, so DefWindowProcA answers it; use AfterCreate.
    virtual void OnCreate(FEN_MESSAGE& msg);
    virtual void OnSetFocus(FEN_MESSAGE& msg);
    virtual void OnKillFocus(FEN_MESSAGE& msg);
    virtual void OnMouseMove(FEN_MESSAGE& msg);
    virtual void OnNcLButtonDown(FEN_MESSAGE& msg);
    virtual void OnNcLButtonUp(FEN_MESSAGE& msg);
    virtual void OnNcLButtonDblClk(FEN_MESSAGE& msg);
    virtual void OnNcPaint(FEN_MESSAGE& msg);
    virtual void OnLButtonDblClk(FEN_MESSAGE& msg);
    virtual void OnLButtonDown(FEN_MESSAGE& msg);
    virtual void OnLButtonUp(FEN_MESSAGE& msg);
    virtual void OnRButtonDown(FEN_MESSAGE& msg);
    virtual void OnRButtonUp(FEN_MESSAGE& msg);
    virtual void OnKeyUp(FEN_MESSAGE& msg);
    virtual void OnKeyDown(FEN_MESSAGE& msg);
    virtual void OnChar(FEN_MESSAGE& msg);
    virtual void OnHScroll(FEN_MESSAGE& msg);
    virtual void OnVScroll(FEN_MESSAGE& msg);
    virtual void OnHLineUp(int32_t position);
    virtual void OnHLineDown(int32_t position);
    virtual void OnHPageUp(int32_t position);
    virtual void OnHPageDown(int32_t position);
    virtual void OnHThumbTrack(int32_t position, HWND scrollBar);
    virtual void OnHThumbPosition(int32_t position, HWND scrollBar);
    virtual void OnVLineUp(int32_t position);
    virtual void OnVLineDown(int32_t position);
    virtual void OnVPageUp(int32_t position);
    virtual void OnVPageDown(int32_t position);
    virtual void OnVThumbTrack(int32_t position, HWND scrollBar);
    virtual void OnVThumbPosition(int32_t position, HWND scrollBar);
    virtual void OnSize(FEN_MESSAGE& msg);
    virtual void OnMove(FEN_MESSAGE& msg);
    virtual void OnCommand(FEN_MESSAGE& msg);
    virtual void Command(FEN_MESSAGE& msg);
    virtual void OnSysCommand(FEN_MESSAGE& msg);
    virtual void OnParentNotify(FEN_MESSAGE& msg);
    virtual void ReservedL(FEN_MESSAGE& msg);
    virtual void OnCtlColorEdit(FEN_MESSAGE& msg);
    virtual void OnActivate(FEN_MESSAGE& msg);
    virtual void OnMenuChar(FEN_MESSAGE& msg);
    virtual void OnGetDlgCode(FEN_MESSAGE& msg);
    virtual void OnSetFont(FEN_MESSAGE& msg);
    virtual void OnQueryEndSession(FEN_MESSAGE& msg);
    virtual void OnOtherMessage(FEN_MESSAGE& msg);
    virtual void AfterCreate();
    virtual void Paint(HDC dc, PAINTSTRUCT* paint);
    virtual HWND Create();
    virtual const char* CloseText();

    // ---- Used by callers.
    // Registers "OW_CHILD" then "OW_MAIN"; 1 when both are registered.
    static int RegisterClasses(HINSTANCE instance);

    // ---- The framework's own: the window procedure of both classes, and state.
    static LRESULT CALLBACK PasseWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance;
    uint8_t isMain;
    char title[80];
};

// The application's main window: its destruction ends the message loop; the
// object (deleted by the application after the loop) releases the palette.
class MAIN_FENETRE : public FENETRE {
  public:
    explicit MAIN_FENETRE(const char* title);
    ~MAIN_FENETRE() override;

    // ---- Overridden by derived classes; the added operation last.
    LRESULT WindowProc(FEN_MESSAGE& msg) override;
    void OnClose(FEN_MESSAGE& msg) override;
    void OnDestroy(FEN_MESSAGE& msg) override;
    // Called by OnDestroy before the quit message is posted.
    virtual void BeforeQuit();
};
