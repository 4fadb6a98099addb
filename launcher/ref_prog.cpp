/*
 * Finds a product tag in a byte area: a 0xFF byte, then a head of letters, digits, '*' and '_'
 * closed by '*!'. It copies the tag and reads its '!'-separated fields by prefix. FindField reads
 * the copy that Load fills, and a null area makes Load search the built-in kProductTag.
 */
#include "launcher/ref_prog.h"

#include "support/text.h"

// Kept in the program's data so that tools can find and patch it.
const unsigned char kProductTag[] = "\xFF*N_ORB*!2026121200000001!Z000VEL0AZEP001.0aVC000000";
const int32_t kProductTagSize = sizeof kProductTag;

namespace {

bool InHeadSet(unsigned char c) {
    return c == '*' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

void REF_PROG::Touch(int32_t) {}

REF_PROG::~REF_PROG() = default;

SERIAL_REF::~SERIAL_REF() = default;

// Accepts when a '*' followed by '!' closes the head at an offset from 5 to 23, with every
// character before it in the set. '*AB*CD*!' closes at offset 6; in '*ABC*!' the '*' at offset 4
// is too early, and the '!' then fails the set.
int REF_PROG::CheckHead(const unsigned char* area, int32_t p, int32_t areaLimit) {
    if (!area || p < 0 || p >= areaLimit)
        return 0;
    for (int32_t k = 0;;) {
        if (k == 24)
            return 0;
        unsigned char c = area[p + k];
        if (!InHeadSet(c))
            return 0;
        if (k > 4 && c == '*' && p + k + 1 < areaLimit && area[p + k + 1] == '!')
            return 1;
        ++k;
        if (p + k >= areaLimit)
            return 0;
    }
}

int32_t REF_PROG::FindTag(const unsigned char* area, int32_t scanLimit, int32_t areaLimit) {
    if (!area || areaLimit <= 0)
        return -1;
    int32_t i = 0;
    for (;;) {
        if (area[i] == 0xFF) {
            ++i;
            if (i >= areaLimit)
                return -1;
            if (area[i] == '*' && CheckHead(area, i, areaLimit))
                return i;
            // The byte behind 0xFF is tested for 0xFF in turn.
            continue;
        }
        ++i;
        if (i >= scanLimit || i + 1 >= areaLimit)
            return -1;
    }
}

// With a null area and a scanLimit of 0, as FormatProductTitle passes, the search still succeeds.
// FindTag tests area[0] before it checks scanLimit, and the built-in tag begins with 0xFF.
int REF_PROG::Load(const unsigned char* area, int32_t scanLimit, int32_t areaLimit) {
    if (!area) {
        area = kProductTag;
        // The built-in tag is shorter than the limits callers pass for it.
        if (areaLimit > kProductTagSize)
            areaLimit = kProductTagSize;
    }
    int32_t found = FindTag(area, scanLimit, areaLimit);
    if (found < 0)
        return 0;
    tagPosition = found;
    // Copied up to its terminator, but never read past the area.
    int32_t n = 0;
    while (n < static_cast<int32_t>(sizeof copy) - 1 && found + n < areaLimit && area[found + n]) {
        copy[n] = static_cast<char>(area[found + n]);
        ++n;
    }
    copy[n] = 0;
    return 1;
}

void REF_PROG::NextField(int32_t* cursor) const {
    if (*cursor < 0)
        *cursor = 0;
    while (copy[*cursor]) {
        char c = copy[*cursor];
        ++*cursor;
        if (c == '!')
            return;
    }
}

// The first field, the head, is skipped and never matched. The value is copied up to maximum
// characters or the next '!', without a terminator, and its length is returned.
int REF_PROG::FindField(const char* prefix, char* output, int maximum) const {
    if (!prefix || !output)
        return 0;
    int32_t cursor = -1;
    NextField(&cursor);
    if (!copy[cursor])
        return 0;
    int prefixLength = TextLength(prefix);
    for (;;) {
        NextField(&cursor);
        if (!copy[cursor])
            return 0;
        if (TextStartsWith(prefixLength, copy + cursor, prefix))
            break;
    }
    const char* value = copy + cursor + prefixLength;
    int count = 0;
    while (count < maximum && value[count] && value[count] != '!') {
        output[count] = value[count];
        ++count;
    }
    return count;
}

void VersionPiece(const REF_PROG& reader, char version[5]) {
    char value[22];
    int count = reader.FindField("Z000", value, sizeof value);
    int n = 0;
    // Takes characters 10 to 13 of the field's value. A missing or shorter field leaves version
    // empty or shorter, never longer than four characters.
    for (int i = 10; i < 14 && i < count; ++i)
        version[n++] = value[i];
    version[n] = 0;
}

void FormatProductTitle(char* title, int capacity) {
    SERIAL_REF reader;
    char version[5] = {};
    if (reader.Load(nullptr, 0, 256))
        VersionPiece(reader, version);
    TextFormat(title, capacity, "Morvane Informatique. Quenda %s", version);
}
