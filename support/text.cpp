#include "support/text.h"

#include <cstdarg>

namespace {
const char kDigits[] = "0123456789ABCDEF";
}

// Identity except a-z to A-Z and the accented letters of code page 437 in
// 128..165; letters of the ANSI code page above 127 are deliberately not folded.
const unsigned char kTextFoldTable[256] = {
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    27,
    28,
    29,
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    40,
    41,
    42,
    43,
    44,
    45,
    46,
    47,
    48,
    49,
    50,
    51,
    52,
    53,
    54,
    55,
    56,
    57,
    58,
    59,
    60,
    61,
    62,
    63,
    64,
    65,
    66,
    67,
    68,
    69,
    70,
    71,
    72,
    73,
    74,
    75,
    76,
    77,
    78,
    79,
    80,
    81,
    82,
    83,
    84,
    85,
    86,
    87,
    88,
    89,
    90,
    91,
    92,
    93,
    94,
    95,
    96,
    'A',
    'B',
    'C',
    'D',
    'E',
    'F',
    'G',
    'H',
    'I',
    'J',
    'K',
    'L',
    'M',
    'N',
    'O',
    'P',
    'Q',
    'R',
    'S',
    'T',
    'U',
    'V',
    'W',
    'X',
    'Y',
    'Z',
    123,
    124,
    125,
    126,
    127,
    // 128..143: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    'C',
    'U',
    'E',
    'A',
    'A',
    'A',
    'A',
    'C',
    'E',
    'E',
    'E',
    'I',
    'I',
    'I',
    'A',
    'A',
    // 144..159: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    'E',
    145,
    146,
    'O',
    'O',
    'O',
    'U',
    'U',
    'Y',
    'O',
    'U',
    'C',
    156,
    157,
    158,
    159,
    // 160..175: á í ó ú ñ Ñ, then identity
    'A',
    'I',
    'O',
    'U',
    'N',
    'N',
    166,
    167,
    168,
    169,
    170,
    171,
    172,
    173,
    174,
    175,
    176,
    177,
    178,
    179,
    180,
    181,
    182,
    183,
    184,
    185,
    186,
    187,
    188,
    189,
    190,
    191,
    192,
    193,
    194,
    195,
    196,
    197,
    198,
    199,
    200,
    201,
    202,
    203,
    204,
    205,
    206,
    207,
    208,
    209,
    210,
    211,
    212,
    213,
    214,
    215,
    216,
    217,
    218,
    219,
    220,
    221,
    222,
    223,
    224,
    225,
    226,
    227,
    228,
    229,
    230,
    231,
    232,
    233,
    234,
    235,
    236,
    237,
    238,
    239,
    240,
    241,
    242,
    243,
    244,
    245,
    246,
    247,
    248,
    249,
    250,
    251,
    252,
    253,
    254,
    255,
};

int TextLength(const char* text) {
    if (!text)
        return 0;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

int TextAppend(char* buffer, const char* text) {
    if (!buffer || !text)
        return 0;
    int n = TextLength(buffer);
    for (const char* s = text; *s; ++s)
        buffer[n++] = *s;
    buffer[n] = 0;
    return n;
}

int TextCopy(char* destination, const char* source, int capacity, int32_t* position) {
    if (!destination || !source)
        return 0;
    int32_t i = position ? *position : 0;
    // A capacity of 0, a negative position or one at or past the capacity
    // leaves no room even for the terminator.
    if (capacity <= 0 || i < 0 || i >= capacity)
        return 0;
    while (i < capacity - 1 && *source)
        destination[i++] = *source++;
    destination[i] = 0;
    if (position)
        *position = i;
    return i;
}

void DivideUnsigned(uint32_t value, uint32_t divisor, uint32_t* quotient, uint32_t* remainder) {
    if (divisor == 0)
        throw CtExceptionDiv0();
    uint32_t q = 0, r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = (r << 1) | ((value >> bit) & 1u);
        if (r >= divisor) {
            r -= divisor;
            q |= 1u << bit;
        }
    }
    if (quotient)
        *quotient = q;
    if (remainder)
        *remainder = r;
}

char* NumberToText(uint32_t value, char* buffer, int32_t base) {
    if (base == 0) // the division itself refuses it
        DivideUnsigned(value, 0, nullptr, nullptr);
    if (base < 2 || base > 16)
        return nullptr;
    char digits[32]; // the longest number: 32 digits in base 2
    int n = 0;
    do {
        uint32_t q, r;
        DivideUnsigned(value, static_cast<uint32_t>(base), &q, &r);
        digits[n++] = kDigits[r];
        value = q;
    } while (value != 0);
    int i = 0;
    while (n > 0)
        buffer[i++] = digits[--n];
    buffer[i] = 0;
    return buffer;
}

int TextPutField(char** cursor, const char* end, const char* text, char fill, uint32_t width) {
    uint32_t len = static_cast<uint32_t>(TextLength(text));
    if (width == 0)
        width = len;
    // Compared as a distance so that a huge width cannot wrap the pointer.
    if (*cursor >= end || width >= static_cast<uint32_t>(end - *cursor))
        return 0;
    char* out = *cursor;
    uint32_t pad = width > len ? width - len : 0;
    for (uint32_t i = 0; i < pad; ++i)
        *out++ = fill;
    for (uint32_t i = 0; i < width - pad; ++i)
        *out++ = text[i];
    *cursor = out;
    return 1;
}

namespace {
enum ConvClass { kOther, kDot, kChar, kDecimal, kHex, kString, kIgnored };

ConvClass ClassOf(unsigned char c) {
    switch (c) {
    case '.':
        return kDot;
    case 'c':
    case 'C':
        return kChar;
    case 'd':
    case 'D':
    case 'u':
    case 'U':
        return kDecimal;
    case 'x':
    case 'X':
        return kHex;
    case 's':
        return kString;
    case 'f':
    case 'F':
        return kIgnored;
    default:
        return kOther;
    }
}
} // namespace

int TextFormat(char* buffer, int capacity, const char* format, ...) {
    if (capacity <= 0 || !buffer)
        return 0;
    va_list args;
    va_start(args, format);
    char* out = buffer;
    const char* last = buffer + capacity - 1; // reserved for the terminator
    const unsigned char* f = reinterpret_cast<const unsigned char*>(format ? format : "");
    bool stop = false;
    while (*f && !stop) {
        if (*f != '%') {
            if (out >= last)
                break;
            *out++ = static_cast<char>(*f++);
            continue;
        }
        ++f;
        uint32_t width = 0;
        char fill = ' ';
        for (bool more = true; more && !stop;) {
            unsigned char c = *f;
            if (c == 0) { // format ends inside a conversion: it writes nothing
                stop = true;
                break;
            }
            ++f;
            char number[33];
            switch (ClassOf(c)) {
            case kDot:
                fill = '0';
                break;
            case kChar: {
                uint32_t v = va_arg(args, uint32_t);
                if (out >= last)
                    stop = true;
                else
                    *out++ = static_cast<char>(v & 0xFF);
                more = false;
                break;
            }
            case kDecimal:
            case kHex: {
                uint32_t v = va_arg(args, uint32_t);
                NumberToText(v, number, ClassOf(c) == kHex ? 16 : 10);
                stop = !TextPutField(&out, last, number, fill, width);
                more = false;
                break;
            }
            case kString: {
                const char* s = va_arg(args, const char*);
                stop = !TextPutField(&out, last, s ? s : "", fill, width);
                more = false;
                break;
            }
            case kIgnored:
                break;
            case kOther:
                if (c == '0' && width == 0) {
                    fill = '0';
                } else if (c >= '0' && c <= '9') {
                    // Saturates: a huge width must stay huge (and so not
                    // fit), never wrap round to a small one.
                    const uint32_t digit = c - '0';
                    width = width > (UINT32_MAX - digit) / 10 ? UINT32_MAX : width * 10 + digit;
                } else {
                    more = false; // the character is dropped
                }
                break;
            }
        }
    }
    va_end(args);
    *out = 0;
    return static_cast<int>(out - buffer);
}

int TextStartsWith(int count, const char* text, const char* prefix) {
    // Front to back, stopping at the first difference: the same answer as any
    // order, and a text shorter than the prefix is not read past its terminator.
    for (int i = 0; i < count; ++i)
        if (text[i] != prefix[i])
            return 0;
    return 1;
}

int TextSearch(const char* text, const char* pattern, int exact, int length) {
    if (length == 0)
        length = TextLength(text);
    int m = TextLength(pattern);
    if (m > length)
        return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    // Full-width counters: patterns of any length are compared correctly.
    for (int j = 0; j <= length - m; ++j) {
        int k = 0;
        if (exact) {
            while (k < m && t[j + k] == p[k])
                ++k;
        } else {
            while (k < m && kTextFoldTable[t[j + k]] == kTextFoldTable[p[k]])
                ++k;
        }
        if (k == m)
            return j + 1;
    }
    return 0;
}

const char* TextAfter(const char* text, const char* pattern, int exact, int length) {
    int p = TextSearch(text, pattern, exact, length);
    if (p == 0)
        return nullptr;
    return text + (p - 1) + TextLength(pattern);
}

int TextKeyValue(const char* text, int length, const char* key, char* output, int capacity) {
    if (capacity <= 0 || !output)
        return 0;
    const char* value = TextAfter(text, key, 0, length);
    int n = 0;
    if (value) {
        for (const char* s = value; *s && *s != '\r' && *s != '\n'; ++s)
            if (n < capacity - 1)
                output[n++] = *s;
    }
    output[n] = 0;
    return n;
}

int TextIsControl(unsigned char c) {
    // Windows-1252 gives letters and signs to 128..159 (€, œ, ’...) but for
    // these five, which stand for the C1 controls of the same number.
    return c < 32 || c == 127 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

int TextEscapeControls(char* output, int capacity, const char* text, int length) {
    if (!output || capacity <= 0)
        return 0;
    output[0] = 0;
    if (!text)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    int written = 0;
    for (int i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int need = TextIsControl(c) ? 4 : 1;
        if (written + need >= capacity)
            break;
        if (need == 1) {
            output[written++] = static_cast<char>(c);
            continue;
        }
        output[written++] = '\\';
        output[written++] = 'x';
        output[written++] = kHex[c >> 4];
        output[written++] = kHex[c & 15];
    }
    output[written] = 0;
    return written;
}
