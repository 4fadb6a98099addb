/*
 * Gives the system plain C entry points for the window, dialog, property-page, common-dialog hook
 * and timer procedures. Each only forwards its arguments to the static member that does the work,
 * so resources and class registration can name them under fixed, undecorated names.
 */
#include "framework/exports_win32.h"

#include "framework/dialog_win32.h"
#include "framework/fenetre_win32.h"
#include "framework/palette_win32.h"
#include "framework/periode.h"

#include <type_traits>

// fen_message.h declares the handle itself; it must be the system's.
static_assert(std::is_same<HWND, HWND__*>::value, "HWND is a STRICT handle");

extern "C" {
LRESULT CALLBACK PasseWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return FENETRE::PasseWndProc(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK PasseDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return M_DIALOG::PasseDlgProc(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK PasseSheetDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return M_DIALOG::PasseSheetDlgProc(hwnd, message, wParam, lParam);
}

UINT_PTR CALLBACK CommDlgHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PALETTE::CommDlgHook(hwnd, message, wParam, lParam);
}

VOID CALLBACK TimerProc(HWND hwnd, UINT message, UINT_PTR eventId, DWORD time) {
    PERIODE::TickFromTimer(hwnd, message, eventId, time);
}
}
