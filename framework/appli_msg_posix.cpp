// Portable builds have no system to register names with: a process-local table
// gives each name one number, in the range the system uses.
#include <cstring>
#include <string>
#include <vector>

#include "framework/appli_msg.h"

uint32_t RegisterMessageName(const char* name) {
    static std::vector<std::string> names;
    if (!name || !name[0])
        return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return 0xC000u + static_cast<uint32_t>(i);
    if (names.size() >= 0x3FFF)
        return 0;
    names.emplace_back(name);
    return 0xC000u + static_cast<uint32_t>(names.size() - 1);
}

char* CopyTextAt(intptr_t address, char* buffer, int capacity) {
    const char* text = reinterpret_cast<const char*>(address);
    int length = 0;
    while (length < capacity - 1 && text[length]) {
        buffer[length] = text[length];
        ++length;
    }
    buffer[length] = 0;
    return buffer;
}
