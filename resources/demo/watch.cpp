// demo_watch SHOTS_DIR SETUP [ARGUMENTS]: starts a setup program, saves a
// picture (BMP) of each of its dialogs the first time it shows, and prints
// what it saw and the setup's exit code. It never answers a dialog itself.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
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

// The dialog's pixels as the screen shows them (32-bit, bottom-up rows), or
// nothing when it has no size.
std::vector<uint32_t> Capture(HWND hwnd, int* width, int* height) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return {};
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + w * h);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    *width = w;
    *height = h;
    return pixels;
}

// A dialog caught before it is drawn holds a few flat colours (black, the
// background, a frame); drawn, its picture's gradient alone has dozens.
bool LooksDrawn(const std::vector<uint32_t>& pixels) {
    std::unordered_set<uint32_t> colours;
    for (uint32_t p : pixels)
        if (colours.insert(p & 0xFFFFFF).second && colours.size() >= 32)
            return true;
    return false;
}

// Texts are drawn after the picture: of two drawn captures, the one with more
// dark pixels shows more of them.
size_t DarkPixels(const std::vector<uint32_t>& pixels) {
    size_t dark = 0;
    for (uint32_t p : pixels)
        dark += ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) < 3 * 64;
    return dark;
}

bool SaveBmp(const std::vector<uint32_t>& pixels, int w, int h, const std::string& path) {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h; // bottom-up, as BMP files store it
    header.biPlanes = 1;
    header.biBitCount = 32;
    DWORD size = static_cast<DWORD>(pixels.size() * 4);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + size;
    bool ok = false;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1 &&
             std::fwrite(pixels.data(), size, 1, f) == 1;
        ok = std::fclose(f) == 0 && ok;
    }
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
    // Each dialog is reported once and pictured while it is up, keeping the
    // most complete capture; "auto=1" may close the confirmation before it is
    // ever drawn.
    struct Kind {
        const char* name;
        bool reported = false, pictured = false;
        size_t dark = 0;
        std::string message;
    } kinds[] = {
        {"confirmation", false, false, 0, ""}, {"progress", false, false, 0, ""}, {"message", false, false, 0, ""}};
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        Seen seen = {process.dwProcessId, nullptr};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&seen));
        if (!seen.dialog)
            continue;
        std::string message = Text(GetDlgItem(seen.dialog, 20));
        Kind* kind = nullptr;
        if (message.rfind("Ce programme", 0) == 0) {
            kind = &kinds[0];
        } else if (message.rfind("...", 0) == 0) {
            kind = &kinds[1];
        } else if (!Text(seen.dialog).empty()) {
            kind = &kinds[2];
            message = Text(GetDlgItem(seen.dialog, 0xFFFF));
        }
        if (!kind)
            continue;
        if (!kind->reported) {
            for (char& c : message)
                if (c == '\r' || c == '\n')
                    c = ' ';
            kind->message = message;
            kind->reported = true;
        }
        int w = 0, h = 0;
        std::vector<uint32_t> pixels = Capture(seen.dialog, &w, &h);
        if (pixels.empty() || !LooksDrawn(pixels))
            continue;
        size_t dark = DarkPixels(pixels);
        if (!kind->pictured || dark > kind->dark) {
            kind->pictured = SaveBmp(pixels, w, h, shots + "\\" + kind->name + ".bmp") || kind->pictured;
            kind->dark = dark;
        }
    }
    for (const Kind& k : kinds)
        if (k.reported)
            std::printf("dialog seen: %-12s \"%s\"%s\n", k.name, k.message.c_str(),
                        k.pictured ? " (picture saved)" : " (closed before it was drawn)");
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("setup ended with exit code %lu\n", code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 0;
}
