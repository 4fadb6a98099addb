/*
 * Applies Windows' file-name rules to entry names. CtCheckEntryName tests a name against the
 * refusals in a fixed order, and CtEntryNameKey folds it into a key (trailing dots and blanks
 * dropped, Windows-1252 letters made capitals) that names Windows files as one share. CtNameKeys
 * keeps one fixed-size slot per entry, filled by Set. FindRepeats then heap-sorts the entry
 * numbers by slot, so that equal keys lie side by side and one pass finds every repeat.
 */
#include "archive/entry_name.h"

#include <cstring>

using vel_format::kEntryNameMaxBytes;
constexpr int kSlotBytes = CtNameKeys::kSlotBytes;

namespace {

unsigned char Byte(const char* name, int32_t i) {
    return static_cast<unsigned char>(name[i]);
}

// Windows-1252 letters to their capitals, as Windows compares file names.
unsigned char Capital(unsigned char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    // à..þ but the division sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x9A: // š
        return 0x8A;
    case 0x9C: // œ
        return 0x8C;
    case 0x9E: // ž
        return 0x8E;
    case 0xFF: // ÿ
        return 0x9F;
    }
    return c;
}

bool IsReservedByte(unsigned char c) {
    return c == '\\' || c == '/' || c == ':' || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' || c == '*';
}

// 1 when the length bytes at text are word in any case (word in capitals).
bool SameLetters(const char* text, int32_t length, const char* word) {
    int32_t i = 0;
    for (; i < length && word[i]; ++i)
        if (Capital(Byte(text, i)) != static_cast<unsigned char>(word[i]))
            return false;
    // Both must end together: "CO" or "CONX" against "CON" gives false.
    return i == length && !word[i];
}

// Key order, then entry order: a before b.
bool Before(const unsigned char* slots, int32_t a, int32_t b) {
    // The slot's first byte is the key's length, so keys sort by length first; the order only has
    // to bring equal keys together. The 64-bit products keep large entry numbers from overflowing.
    const int sign = std::memcmp(slots + static_cast<int64_t>(a) * kSlotBytes,
                                 slots + static_cast<int64_t>(b) * kSlotBytes, kSlotBytes);
    // No two entries compare equal, so among equal keys the lowest entry comes first.
    return sign != 0 ? sign < 0 : a < b;
}

// Heap sort of the entry numbers: n log n comparisons whatever the names,
// no memory of its own, and little code in the launcher.
void SortByKey(int32_t* order, int32_t count, const unsigned char* slots) {
    // Max-heap under Before: the root sinks past its later child until neither child comes after
    // it.
    auto sift = [&](int32_t root, int32_t end) {
        for (int32_t child; (child = 2 * root + 1) < end; root = child) {
            if (child + 1 < end && Before(slots, order[child], order[child + 1]))
                ++child;
            if (!Before(slots, order[root], order[child]))
                return;
            const int32_t kept = order[root];
            order[root] = order[child];
            order[child] = kept;
        }
    };
    // Heapify from the last parent down; each later round swaps the largest to the end and shrinks
    // the heap, leaving order ascending.
    for (int32_t root = count / 2; root-- > 0;)
        sift(root, count);
    for (int32_t end = count - 1; end > 0; --end) {
        const int32_t kept = order[0];
        order[0] = order[end];
        order[end] = kept;
        sift(0, end);
    }
}

} // namespace

int CtIsDeviceName(const char* name, int32_t length) {
    if (!name || length <= 0)
        return 0;
    // Example: for "com1 .txt" the dot scan gives base 5 and the blank drop gives 4, so COM with
    // '1' makes it a device.
    int32_t base = 0;
    while (base < length && name[base] != '.')
        ++base;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (SameLetters(name, base, device))
            return 1;
    // COM and LPT with a digit 1-9, or the superscripts 1, 2 and 3 that
    // Windows takes for those digits.
    if (base == 4 && (SameLetters(name, 3, "COM") || SameLetters(name, 3, "LPT"))) {
        const unsigned char digit = Byte(name, 3);
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return 0;
}

CtStatus CtCheckEntryName(const char* name, int32_t length) {
    if (!name || length <= 0)
        return kNameEmpty;
    // The length is refused before any byte is read. The checks run in this order and the first
    // that fails answers, so "a?." gives kNameReserved, not kNameTrailingDotOrBlank.
    if (length > kEntryNameMaxBytes)
        return kNameTooLong;
    // This comes before the trailing-dot rule, which would otherwise catch these two names.
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
        return kNameDotFolder;
    for (int32_t i = 0; i < length; ++i)
        if (Byte(name, i) < 32 || Byte(name, i) == 127)
            return kNameControl;
    for (int32_t i = 0; i < length; ++i)
        if (IsReservedByte(Byte(name, i)))
            return kNameReserved;
    if (name[length - 1] == '.' || name[length - 1] == ' ')
        return kNameTrailingDotOrBlank;
    if (CtIsDeviceName(name, length))
        return kNameDevice;
    return kNameSound;
}

int32_t CtEntryNameKey(const char* name, int32_t length, char* key, int capacity) {
    if (!key || capacity <= 0)
        return -1;
    key[0] = 0;
    if (!name || length < 0)
        length = 0;
    // Example: "Read Me. ." trims to "Read Me", is stored as "READ ME" and returns 7. A trimmed
    // length of capacity or more gives -1, since the zero needs a byte.
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        --length;
    if (length >= capacity)
        return -1;
    for (int32_t i = 0; i < length; ++i)
        key[i] = static_cast<char>(Capital(Byte(name, i)));
    key[length] = 0;
    return length;
}

// A count whose byte size would pass INT32_MAX asks for 0 bytes instead of an overflowed size.
CtNameKeys::CtNameKeys(int32_t names)
    : count(names > 0 ? names : 0), keys(names > 0 && names <= INT32_MAX / kSlotBytes ? names * kSlotBytes : 0),
      order(names > 0 && names <= INT32_MAX / 4 ? names * 4 : 0) {}

void CtNameKeys::Set(int32_t index, const char* name, int32_t length) {
    if (!IsReady() || index < 0 || index >= count)
        return;
    unsigned char* slot = keys.data + static_cast<int64_t>(index) * kSlotBytes;
    // Zero-filling the whole slot makes the bytes past equal keys equal too, so memcmp over the
    // full slot compares the keys.
    std::memset(slot, 0, kSlotBytes);
    if (length > kEntryNameMaxBytes) {
        slot[0] = kNotCompared;
        return;
    }
    const int32_t keyLength = CtEntryNameKey(name, length, reinterpret_cast<char*>(slot + 1), kSlotBytes - 1);
    slot[0] = static_cast<unsigned char>(keyLength < 0 ? kNotCompared : keyLength);
}

int32_t CtNameKeys::FindRepeats(int32_t* sameAs, int32_t* firstRepeat) {
    if (firstRepeat)
        *firstRepeat = -1;
    if (!IsReady())
        return 0;
    int32_t* sorted = reinterpret_cast<int32_t*>(order.data);
    for (int32_t i = 0; i < count; ++i)
        sorted[i] = i;
    const unsigned char* slots = keys.data;
    // Equal keys end up side by side, the earliest entry first.
    SortByKey(sorted, count, slots);
    if (sameAs)
        for (int32_t i = 0; i < count; ++i)
            sameAs[i] = -1;
    int32_t repeats = 0;
    int32_t first = 0;
    // first is where the current run of equal slots starts, and each entry is compared with it, so
    // sameAs always names the run's lowest entry. kNotCompared slots match under memcmp but each
    // starts a run of its own. Example: "a.txt", "B.TXT", "c" and "A.txt." sort as 2, 0, 3, 1.
    // Only entry 3 repeats, so sameAs[3] = 0, *firstRepeat = 3, and the answer is 1.
    for (int32_t k = 1; k < count; ++k) {
        const unsigned char* slot = slots + static_cast<int64_t>(sorted[k]) * kSlotBytes;
        if (std::memcmp(slot, slots + static_cast<int64_t>(sorted[first]) * kSlotBytes, kSlotBytes) != 0 ||
            slot[0] == kNotCompared) {
            first = k;
            continue;
        }
        ++repeats;
        if (sameAs)
            sameAs[sorted[k]] = sorted[first];
        if (firstRepeat && (*firstRepeat < 0 || sorted[k] < *firstRepeat))
            *firstRepeat = sorted[k];
    }
    return repeats;
}
