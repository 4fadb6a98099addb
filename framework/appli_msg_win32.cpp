#include <windows.h>

#include "framework/appli_msg.h"

uint32_t RegisterMessageName(const char* name) {
    return RegisterWindowMessageA(name);
}
