#include "support/info_time.h"

#include "support/text.h"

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

namespace {

// Appends key and value in decimal at output[at]; returns the new length, or
// -1 when it and the terminator do not fit capacity.
int AppendKey(char* output, int capacity, int at, const char* key, uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    const int keyLength = TextLength(key);
    if (at < 0 || keyLength + count >= capacity - at)
        return -1;
    for (int i = 0; i < keyLength; ++i)
        output[at++] = key[i];
    while (count > 0)
        output[at++] = digits[--count];
    output[at] = 0;
    return at;
}

} // namespace

int WriteInfoTime(uint64_t fileTime, char* output, int capacity) {
    if (!output || capacity <= 0)
        return 0;
    int at = AppendKey(output, capacity, 0, kInfoKeyTimeLow, static_cast<uint32_t>(fileTime));
    at = AppendKey(output, capacity, at, kInfoKeyTimeHigh, static_cast<uint32_t>(fileTime >> 32));
    if (at < 0) {
        output[0] = 0;
        return 0;
    }
    return at;
}
