// The portable part of files.h: path joining and the info text times.
#include "archive/format.h"
#include "support/files.h"
#include "support/text.h"

using vel_format::kInfoKeyTimeHigh;
using vel_format::kInfoKeyTimeLow;

uint32_t ReadDecimal32(const char* text) {
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return negative ? 0u - value : value;
}

int InfoFileTime(const char* info, int length, uint32_t* low, uint32_t* high) {
    if (!info || length < 0)
        return 0;
    // A value is read from its first 15 characters and cut there; a half of
    // the time needs at most 11 (a sign and 10 digits).
    char lowText[kTimeValueCapacity];
    char highText[kTimeValueCapacity];
    int lowCount = TextKeyValue(info, length, kInfoKeyTimeLow, lowText, sizeof lowText);
    int highCount = TextKeyValue(info, length, kInfoKeyTimeHigh, highText, sizeof highText);
    if (lowCount == 0 && highCount == 0)
        return 0;
    if (low)
        *low = ReadDecimal32(lowText);
    if (high)
        *high = ReadDecimal32(highText);
    return 1;
}

int JoinPath(const char* pattern, const char* name, char* output, int capacity) {
    if (!output || capacity <= 0)
        return 0;
    output[0] = 0;
    if (!pattern || !name)
        return 0;
    int keep = 0;
    for (int i = 0; pattern[i]; ++i)
        if (pattern[i] == '\\' || pattern[i] == ':')
            keep = i + 1;
    int nameLength = TextLength(name);
    if (keep + nameLength >= capacity)
        return 0;
    for (int i = 0; i < keep; ++i)
        output[i] = pattern[i];
    for (int i = 0; i < nameLength; ++i)
        output[keep + i] = name[i];
    output[keep + nameLength] = 0;
    return 1;
}
