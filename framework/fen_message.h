// The message record handed to every window, dialog, registered-message and
// timer handler.
#pragma once
#include <cstdint>

// The window handle as <windows.h> declares it (STRICT handles); the record
// only carries it, so the portable core needs no system header.
struct HWND__;
typedef HWND__* HWND;

// wParam, lParam and result are 32-bit on the 32-bit target, as wide as a
// pointer elsewhere so that no address is cut.
struct FEN_MESSAGE {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;     // answer given back to the system
    uint8_t callDefault = 0; // windows only: ask for DefWindowProcA instead of result
};
