// demo_watch SHOTS_DIR SETUP [ARGUMENTS]: starts a setup program, saves a
// picture (BMP) of each of its dialogs the first time it shows, and prints
// what it saw and the setup's exit code. It never answers a dialog itself.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seen {
    DWORD pid;
    HWND dialog;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
    Seen* s = reinterpret_cast<Seen*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == s->pid && IsWindowVisible(hwnd) && std::string(cls) == "#32770") {
        s->dialog = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::string Text(HWND hwnd) {
    char text[512] = {};
    if (hwnd)
        GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

bool SaveBmp(HWND hwnd, const std::string& path) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return false;
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    DWORD size = static_cast<DWORD>(w) * h * 4;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    bool ok = false;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
             std::fwrite(bits, size, 1, f) == 1;
        ok = std::fclose(f) == 0 && ok;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: demo_watch SHOTS_DIR SETUP [ARGUMENTS]\n");
        return 2;
    }
    std::string shots = argv[1];
    std::string line = std::string("\"") + argv[2] + "\"";
    for (int i = 3; i < argc; ++i)
        line += std::string(" ") + argv[i];
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[2], buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "demo_watch: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    bool savedConfirm = false, savedProgress = false, savedMessage = false;
    while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT) {
        Seen seen = {process.dwProcessId, nullptr};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&seen));
        if (!seen.dialog)
            continue;
        std::string message = Text(GetDlgItem(seen.dialog, 20));
        const char* kind = nullptr;
        bool* saved = nullptr;
        if (message.rfind("Ce programme", 0) == 0) {
            kind = "confirmation";
            saved = &savedConfirm;
        } else if (message.rfind("...", 0) == 0) {
            kind = "progress";
            saved = &savedProgress;
        } else if (!Text(seen.dialog).empty()) {
            kind = "message";
            saved = &savedMessage;
            message = Text(GetDlgItem(seen.dialog, 0xFFFF));
        }
        if (!kind || *saved)
            continue;
        Sleep(kind[0] == 'p' ? 0 : 300); // let it paint
        std::string path = shots + "\\" + kind + ".bmp";
        *saved = SaveBmp(seen.dialog, path);
        for (char& c : message)
            if (c == '\r' || c == '\n')
                c = ' ';
        std::printf("dialog seen: %-12s \"%s\"%s\n", kind, message.c_str(), *saved ? " (picture saved)" : "");
        std::fflush(stdout);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("setup ended with exit code %lu\n", code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 0;
}
