/*
 * Windows side of name registration and text copying: names go to the system's registered-message
 * table, and text is read only from memory the system reports as committed and readable.
 */
#include <windows.h>

#include "framework/appli_msg.h"

uint32_t RegisterMessageName(const char* name) {
    return RegisterWindowMessageA(name);
}

char* CopyTextAt(intptr_t address, char* buffer, int capacity) {
    int length = 0;
    const char* cursor = reinterpret_cast<const char*>(address);
    while (length < capacity - 1) {
        MEMORY_BASIC_INFORMATION info;
        // Any refusal yields an empty string, even after some characters were already copied.
        if (!VirtualQuery(cursor, &info, sizeof info) || info.State != MEM_COMMIT ||
            (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) ||
            !(info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY))) {
            length = 0; // not a text of this process
            break;
        }
        const char* regionEnd = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        while (cursor < regionEnd && length < capacity - 1 && *cursor)
            buffer[length++] = *cursor++;
        // If regionEnd is reached with room left and no terminator, the loop checks the next
        // region, so a text spanning regions is read piece by piece.
        if (cursor < regionEnd)
            break; // ended at the terminator or the capacity
    }
    buffer[length] = 0;
    return buffer;
}
