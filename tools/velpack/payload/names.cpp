/*
 * Converts entry names between UTF-8 and Windows-1252 and checks them against the archive's name
 * rules. NextCode strictly decodes one UTF-8 character, and CodeToCp1252 maps it to a byte through
 * the table for 0x80..0x9F. MakeEntryName chains that conversion with CtCheckEntryName and gives a
 * readable reason on refusal. Cp1252ToUtf8 and EscapeControls turn stored names back into text for
 * messages, and NameKey derives a key through CtEntryNameKey.
 */
#include "tools/velpack/payload/names.h"

#include "archive/entry_name.h"
#include "archive/failure_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace velpack {
namespace {

// Unicode characters of Windows-1252 bytes 0x80..0x9F; 0 where the byte has
// none (they stand for the C1 control of the same value).
constexpr uint16_t kHighTable[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Bytes outside 0x80..0x9F, and those with no table entry, give the code point of the same value.
uint32_t Cp1252ToCode(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F && kHighTable[byte - 0x80] != 0) {
        return kHighTable[byte - 0x80];
    }
    return byte;
}

bool CodeToCp1252(uint32_t code, uint8_t* byte) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        *byte = static_cast<uint8_t>(code);
        return true;
    }
    // This is a linear search of all 32 slots. A zero slot never matches, because codes below 0x80
    // returned above.
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] == code) {
            *byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    // C1 controls map to themselves; names refuse them later as controls.
    if (code >= 0x80 && code <= 0x9F) {
        *byte = static_cast<uint8_t>(code);
        return true;
    }
    // Any other code, for example one above 0xFF that is absent from the table, has no
    // Windows-1252 byte.
    return false;
}

// Decodes one UTF-8 sequence at text[*pos]; false on malformed input.
bool NextCode(const std::string& text, size_t* pos, uint32_t* code) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    // Callers must keep *pos below the size, since the lead byte is read unchecked.
    size_t i = *pos;
    uint8_t b = s[i];
    int extra;
    uint32_t value;
    if (b < 0x80) {
        *code = b;
        *pos = i + 1;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        value = b & 0x07;
    } else {
        return false;
    }
    // This counts the bytes after the lead. A three-byte lead at the last index leaves 0, which is
    // less than 2, so the sequence is refused.
    if (n - i - 1 < static_cast<size_t>(extra)) {
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        uint8_t c = s[i + k];
        if ((c & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (c & 0x3F);
    }
    // kMin holds the smallest code each length may encode, indexed by the number of continuation
    // bytes.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false; // overlong, out of range or a surrogate
    }
    *code = value;
    *pos = i + 1 + extra;
    return true;
}

// Callers pass only Cp1252ToCode results, each a byte or a 16-bit table value, which fits three
// bytes.
void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

// One unmappable or malformed character refuses the whole name, and *cp1252 is assigned only on
// success.
bool Utf8ToCp1252(const std::string& utf8, std::string* cp1252) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        uint32_t code;
        uint8_t byte;
        if (!NextCode(utf8, &pos, &code) || !CodeToCp1252(code, &byte)) {
            return false;
        }
        out.push_back(static_cast<char>(byte));
    }
    *cp1252 = out;
    return true;
}

// Malformed bytes and C0, DEL or C1 controls become "\xNN", while other characters are copied as
// they are. For example, a tab becomes "\x09", U+0085 becomes "\x85", and a lone 0xFF byte becomes
// "\xFF".
std::string EscapeControls(const std::string& utf8) {
    std::string out;
    auto escape = [&out](uint32_t value) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(value));
        out += code;
    };
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        uint32_t code;
        if (!NextCode(utf8, &pos, &code)) {
            escape(static_cast<uint8_t>(utf8[start]));
            // The scan resumes one byte after a malformed lead, so each bad byte is escaped
            // separately.
            pos = start + 1;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            escape(code);
        } else {
            out.append(utf8, start, pos - start);
        }
    }
    return out;
}

std::string Cp1252ToUtf8(const std::string& cp1252) {
    std::string out;
    for (char c : cp1252) {
        AppendUtf8(Cp1252ToCode(static_cast<uint8_t>(c)), &out);
    }
    return out;
}

std::string NameRefusal(const std::string& cp1252, int32_t length) {
    const CtStatus check = CtCheckEntryName(cp1252.data(), length);
    // An empty result means the name passed the check.
    return check == kNameSound ? std::string() : CtStatusText(check);
}

std::string NameKey(const std::string& cp1252) {
    char key[vel_format::kEntryNameCapacity];
    // The key buffer holds kEntryNameCapacity bytes, and a negative length signals a name that
    // does not fit.
    const int32_t length = CtEntryNameKey(cp1252.data(), static_cast<int32_t>(cp1252.size()), key, sizeof key);
    // Longer names are refused by the rule; they keep their own bytes.
    return length < 0 ? cp1252 : std::string(key, static_cast<size_t>(length));
}

bool MakeEntryName(const std::string& utf8, std::string* stored, std::string* reason) {
    std::string bytes;
    if (!Utf8ToCp1252(utf8, &bytes)) {
        *reason = "name cannot be written in Windows-1252";
        return false;
    }
    *reason = NameRefusal(bytes, static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
    if (!reason->empty()) {
        return false;
    }
    *stored = bytes;
    return true;
}

} // namespace velpack
