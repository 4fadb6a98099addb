/*
 * Holds the shared brushes, pens, icons, cursor and colours as statics, which CreateItem fills one
 * item at a time from the start-up sequence and ReleaseObjects frees together. Items 8, 11 and 15
 * copy FaceColour, so item 1 must run before them, and the start-up loop calls items in ascending
 * order. ColourControl and CommDlgHook answer control-colour requests from these statics and
 * neither makes nor frees any object.
 */
#include "framework/palette_win32.h"

COLORREF PALETTE::FaceColour = 0;
HBRUSH PALETTE::DialogBrush = nullptr;
HBRUSH PALETTE::ShadowBrush = nullptr;
HBRUSH PALETTE::HighlightBrush = nullptr;
HBRUSH PALETTE::RedBrush = nullptr;
HBRUSH PALETTE::BlueBrush = nullptr;
HBRUSH PALETTE::GreenBrush = nullptr;
HBRUSH PALETTE::BackBrush = nullptr;
HBRUSH PALETTE::BlackBrush = nullptr;
COLORREF PALETTE::TextColour = 0;
COLORREF PALETTE::BackColour = 0;
HICON PALETTE::MainIcon = nullptr;
HICON PALETTE::ChildIcon = nullptr;
HCURSOR PALETTE::ArrowCursor = nullptr;
HPEN PALETTE::BackPen = nullptr;
HPEN PALETTE::ShadowPen1 = nullptr;
HPEN PALETTE::ShadowPen2 = nullptr;
HPEN PALETTE::FacePen1 = nullptr;
HPEN PALETTE::FacePen2 = nullptr;
HPEN PALETTE::HighlightPen1 = nullptr;
HPEN PALETTE::HighlightPen2 = nullptr;
HPEN PALETTE::WhitePen = nullptr;
HPEN PALETTE::BlackPen1 = nullptr;
HPEN PALETTE::BlackPen0 = nullptr;
bool PALETTE::Active = false;
HFONT PALETTE::ControlFont = nullptr;

// An item number outside 1..24 changes nothing.
void PALETTE::CreateItem(int item) {
    switch (item) {
    case 1:
        FaceColour = GetSysColor(COLOR_BTNFACE);
        break;
    case 2:
        DialogBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        break;
    case 3:
        ShadowBrush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        break;
    case 4:
        HighlightBrush = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
        break;
    case 5:
        RedBrush = CreateSolidBrush(RGB(255, 0, 0));
        break;
    case 6:
        BlueBrush = CreateSolidBrush(RGB(0, 0, 255));
        break;
    case 7:
        GreenBrush = CreateSolidBrush(RGB(0, 255, 0));
        break;
    case 8:
        // Uses FaceColour as already read: if item 1 has not run it is still 0, giving a black
        // brush.
        BackBrush = CreateSolidBrush(FaceColour);
        break;
    case 9:
        BlackBrush = CreateSolidBrush(RGB(0, 0, 0));
        break;
    case 10:
        TextColour = GetSysColor(COLOR_BTNTEXT);
        break;
    case 11:
        BackColour = FaceColour;
        break;
    case 12:
        // Loaded from the system (null module), not from the program's resources.
        MainIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
        break;
    case 13:
        ChildIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
        break;
    case 14:
        ArrowCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        break;
    case 15:
        BackPen = CreatePen(PS_SOLID, 1, FaceColour);
        break;
    case 16:
        ShadowPen1 = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        break;
    case 17:
        ShadowPen2 = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNSHADOW));
        break;
    case 18:
        FacePen1 = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        break;
    case 19:
        FacePen2 = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNFACE));
        break;
    case 20:
        HighlightPen1 = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        break;
    case 21:
        HighlightPen2 = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNHIGHLIGHT));
        break;
    case 22:
        WhitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        break;
    case 23:
        BlackPen1 = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        break;
    case 24:
        // Width 0 gives a pen one pixel wide whatever the mapping mode, unlike the width-1
        // BlackPen1.
        BlackPen0 = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
        break;
    default:
        break;
    }
}

namespace {
// Works for any handle type DeleteObject accepts; nulling the member is what makes a repeat
// release do nothing.
template <class T> void DeleteGdi(T& handle) {
    if (handle) {
        DeleteObject(handle);
        handle = nullptr;
    }
}
} // namespace

void PALETTE::ReleaseObjects() {
    DeleteGdi(DialogBrush);
    DeleteGdi(BackBrush);
    DeleteGdi(ShadowBrush);
    DeleteGdi(HighlightBrush);
    DeleteGdi(BlackBrush);
    DeleteGdi(RedBrush);
    DeleteGdi(BlueBrush);
    DeleteGdi(GreenBrush);
    // Icons and the cursor go through their own destroy calls, not DeleteObject; the COLORREF
    // members hold no object and keep their values.
    if (MainIcon) {
        DestroyIcon(MainIcon);
        MainIcon = nullptr;
    }
    if (ChildIcon) {
        DestroyIcon(ChildIcon);
        ChildIcon = nullptr;
    }
    if (ArrowCursor) {
        DestroyCursor(ArrowCursor);
        ArrowCursor = nullptr;
    }
    DeleteGdi(BackPen);
    DeleteGdi(ShadowPen1);
    DeleteGdi(ShadowPen2);
    DeleteGdi(FacePen1);
    DeleteGdi(FacePen2);
    DeleteGdi(HighlightPen1);
    DeleteGdi(HighlightPen2);
    DeleteGdi(WhitePen);
    DeleteGdi(BlackPen1);
    DeleteGdi(BlackPen0);
}

HBRUSH PALETTE::ColourControl(HDC dc) {
    // The previous font is neither kept nor restored.
    if (ControlFont)
        SelectObject(dc, ControlFont);
    if (TextColour != 0)
        SetTextColor(dc, TextColour);
    if (BackColour != 0)
        SetBkColor(dc, BackColour);
    // The brush paints the control background and stays owned by PALETTE, so callers must not
    // delete it.
    return BackBrush;
}

// In a common-dialog hook, a nonzero return for a control-colour message hands back the brush, and
// 0 leaves the message to the dialog's default handling.
UINT_PTR CALLBACK PALETTE::CommDlgHook(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CTLCOLORDLG:
        return reinterpret_cast<UINT_PTR>(DialogBrush);
    case WM_CTLCOLORSTATIC: {
        // For WM_CTLCOLORSTATIC, wParam carries the static control's DC.
        HDC dc = reinterpret_cast<HDC>(wParam);
        if (TextColour != 0)
            SetTextColor(dc, TextColour);
        if (BackColour != 0)
            SetBkColor(dc, BackColour);
        return reinterpret_cast<UINT_PTR>(BackBrush);
    }
    default:
        // Every other message, edit-control colours included, gets the default handling whatever
        // Active holds.
        return 0;
    }
}
