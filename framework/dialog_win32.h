// Modal dialogs run from a dialog template of the program's resources; the
// dialog's messages become calls of virtual operations.
#pragma once
#include <windows.h>
#include <cstdint>
#include "framework/fenetre_win32.h"

class M_DIALOG;

// An object that sees every message of a dialog before the dialog does.
class DLG_HOOK {
  public:
    M_DIALOG* dialog = nullptr; // cleared by the dialog before Release

    virtual void Release() = 0;
    // Non-zero: handled; the dialog answers msg.result and does nothing else.
    virtual int32_t Filter(FEN_MESSAGE& msg) = 0;
    // Messages the dialog has no operation for, before its OnOtherMessage.
    virtual void Observe(FEN_MESSAGE& msg) = 0;

  protected:
    ~DLG_HOOK() = default;
};

class M_DIALOG : public FEN_OBJ {
  public:
    // parent: a FEN_OBJ or null; its window owns the dialog box.
    M_DIALOG(FEN_OBJ* parent, const char* templateName);
    ~M_DIALOG() override;

    // ---- Overridden by derived classes; the added operations in slot order.
    // While the box runs, closing ends it (with 0) instead of deleting the
    // object under the running box.
    int Close() override;
    int IsDialog() override;
    // A handler that does nothing leaves msg.result 1 (TRUE).
    virtual void OnOk(FEN_MESSAGE& msg);
    virtual void OnCancel(FEN_MESSAGE& msg);
    virtual void OnCommand(FEN_MESSAGE& msg);
    virtual void Command(FEN_MESSAGE& msg);
    virtual void OnSysCommand(FEN_MESSAGE& msg);
    virtual void OnInitDialog(FEN_MESSAGE& msg);
    virtual void OnClose(FEN_MESSAGE& msg);
    virtual void OnTimer(FEN_MESSAGE& msg);
    virtual void OnMouseMove(FEN_MESSAGE& msg);
    virtual void OnLButtonDblClk(FEN_MESSAGE& msg);
    virtual void OnLButtonDown(FEN_MESSAGE& msg);
    virtual void OnLButtonUp(FEN_MESSAGE& msg);
    virtual void OnRButtonDown(FEN_MESSAGE& msg);
    virtual void OnRButtonUp(FEN_MESSAGE& msg);
    virtual void OnKeyUp(FEN_MESSAGE& msg);
    virtual void OnKeyDown(FEN_MESSAGE& msg);
    virtual void OnChar(FEN_MESSAGE& msg);
    virtual void OnSize(FEN_MESSAGE& msg);
    virtual void OnMove(FEN_MESSAGE& msg);
    virtual void OnOtherMessage(FEN_MESSAGE& msg);
    virtual void BeforeEnd(int32_t result);

    // ---- Used by callers.
    // Runs the dialog; deletes it afterwards when deleteAfter is non-zero.
    // Null dialog: 0.
    static INT_PTR RunModal(M_DIALOG* dialog, int deleteAfter);
    // DialogBoxParamA's value: the EndWith result or its failure value.
    INT_PTR ProcessDialog();
    void EndWith(int32_t result);
    // Centres the box on the screen, shifted by dx, dy.
    void CenterOnScreen(int32_t dx, int32_t dy);
    static M_DIALOG* FindDialog(HWND handle);

    // ---- The framework's own: the dialog procedures, and state.
    intptr_t HandleMessage(FEN_MESSAGE& msg);
    static INT_PTR CALLBACK PasseDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK PasseSheetDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    char templateName[32];
    int32_t modeless;
    int32_t defaultResult; // OnOk's result, IDOK at construction
    DLG_HOOK* hook;
    uint8_t running; // DialogBoxParamA under way for this object

    static int32_t depth; // dialogs being run by ProcessDialog
};
