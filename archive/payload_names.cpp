/*
 * Recognizes the pre-installation program and the installation description by their names, and
 * copies the Install= value out of a description's bytes.
 */
#include "archive/payload_names.h"

#include "support/text.h"

int IsPreInstallName(const char* name) {
    if (!name)
        return 0;
    // sizeof counts the terminating zero, hence the - 1.
    return TextStartsWith(static_cast<int>(sizeof kPreInstallPrefix) - 1, name, kPreInstallPrefix) &&
           TextSearch(name, ".exe", 0, 0) != 0;
}

int IsDescriptionName(const char* name) {
    return name && TextSearch(name, ".zep", 0, 0) != 0;
}

int ReadInstallValue(const unsigned char* data, int32_t dataSize, char* value, int capacity) {
    if (!value || capacity <= 0)
        return 0;
    value[0] = 0;
    if (!data || dataSize <= 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* after = TextAfter(text, "Install=", 0, dataSize);
    if (!after)
        return 0;
    const char* end = text + dataSize;
    int n = 0;
    // The data need not end in a zero, so the copy stops at end as well as at the room left for
    // value's zero.
    while (n < capacity - 1 && after + n < end && static_cast<unsigned char>(after[n]) >= 32) {
        value[n] = after[n];
        ++n;
    }
    value[n] = 0;
    return n;
}
