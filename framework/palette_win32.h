// Process-wide drawing objects shared by every window and dialog: made at
// start-up in a fixed order, released when the main window object goes.
#pragma once
#include <windows.h>

class PALETTE {
  public:
    // Creation order (start-up items 1 to 24).
    static COLORREF FaceColour;
    static HBRUSH DialogBrush;
    static HBRUSH ShadowBrush;
    static HBRUSH HighlightBrush;
    static HBRUSH RedBrush;
    static HBRUSH BlueBrush;
    static HBRUSH GreenBrush;
    static HBRUSH BackBrush;
    static HBRUSH BlackBrush;
    static COLORREF TextColour;
    static COLORREF BackColour;
    static HICON MainIcon;
    static HICON ChildIcon;
    static HCURSOR ArrowCursor;
    static HPEN BackPen;
    static HPEN ShadowPen1;
    static HPEN ShadowPen2;
    static HPEN FacePen1;
    static HPEN FacePen2;
    static HPEN HighlightPen1;
    static HPEN HighlightPen2;
    static HPEN WhitePen;
    static HPEN BlackPen1;
    static HPEN BlackPen0;

    static constexpr int kItemCount = 24;

    static bool Active;       // colours edit controls too when set
    static HFONT ControlFont; // selected into control DCs when set

    // Makes item 1..24 of the table; used by the start-up sequence only.
    static void CreateItem(int item);
    // Releases every member not empty and empties it; a second call does nothing.
    static void ReleaseObjects();
    // Control-colour answer: font, text and background colours set on dc when
    // set (a colour 0 counts as unset); returns BackBrush.
    static HBRUSH ColourControl(HDC dc);
    // Common-dialog hook: dialog and static control colours only.
    static UINT_PTR CALLBACK CommDlgHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
