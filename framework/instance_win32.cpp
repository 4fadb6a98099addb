/*
 * Keeps one process-wide current instance: the constructor sets Current, the destructor empties
 * it, and AppMessageBox captions each box with that instance's appName.
 */
#include "framework/instance_win32.h"

MAIN_INSTANCE* MAIN_INSTANCE::Current = nullptr;

MAIN_INSTANCE::MAIN_INSTANCE(HINSTANCE instance_) : instance(instance_), result(0) {
    appName[0] = 0;
    // A second construction while one is current only warns; the newer object still takes Current.
    if (Current)
        AppMessageBox("Cr\xE9"
                      "ation multiple MAIN_INSTANCE ",
                      MB_OK, nullptr);
    Current = this;
}

MAIN_INSTANCE::~MAIN_INSTANCE() {
    Current = nullptr;
}

void MAIN_INSTANCE::Wait(uint32_t) {}
int MAIN_INSTANCE::CanClose() {
    return 1;
}

int AppMessageBox(const char* text, uint32_t type, HWND owner) {
    const char* caption = MAIN_INSTANCE::Current ? MAIN_INSTANCE::Current->appName : nullptr;
    return MessageBoxA(owner, text, caption, type);
}
