// The framework's procedures exported by the executable under their plain names
// (the link drops the @N decoration); each passes on to its class.
#pragma once
#include <windows.h>

extern "C" {
__declspec(dllexport) LRESULT CALLBACK PasseWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllexport) INT_PTR CALLBACK PasseDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllexport) INT_PTR CALLBACK PasseSheetDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllexport) UINT_PTR CALLBACK CommDlgHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllexport) VOID CALLBACK TimerProc(HWND hwnd, UINT message, UINT_PTR eventId, DWORD time);
}
