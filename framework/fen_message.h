// The message record handed to every window, dialog, registered-message and
// timer handler.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
// Portable builds only carry the handle around; nothing dereferences it.
struct HWND__;
typedef HWND__* HWND;
#endif

struct FEN_MESSAGE {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    int32_t result = 0;      // answer given back to the system
    uint8_t callDefault = 0; // windows only: ask for DefWindowProcA instead of result
};
