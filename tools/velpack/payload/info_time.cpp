#include "tools/velpack/payload/info_time.h"

#include "archive/format.h"
#include "support/info_time.h"
#include "support/text.h"

#include <cstdio>

namespace velpack {

using namespace vel_format;

std::string MakeInfoText(uint64_t fileTime) {
    // The launcher finds the keys only behind a line break, so the first line
    // carries a marker.
    char keys[kInfoTextCapacity];
    WriteInfoTime(fileTime, keys, sizeof keys);
    return std::string("VELPACK") + keys;
}

bool InfoFileTime(const std::string& text, uint64_t* fileTime) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    // The launcher reads the info text as a zero-terminated text.
    std::string info = text.substr(0, text.find('\0'));
    uint32_t low = 0;
    uint32_t high = 0;
    if (!::InfoFileTime(info.c_str(), 0, &low, &high)) {
        return false;
    }
    *fileTime = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

InfoTime ReadInfoTime(const std::string& info, uint64_t* fileTime, std::string* problem) {
    if (!InfoFileTime(info, fileTime)) {
        return InfoTime::kNone;
    }
    const std::string text = info.substr(0, info.find('\0'));
    const struct {
        const char* key;
        uint64_t largest;
    } halves[] = {{kInfoKeyTimeLow, UINT32_MAX}, {kInfoKeyTimeHigh, INT32_MAX}};
    for (const auto& half : halves) {
        if (TextSearch(text.c_str(), half.key, 0, 0) == 0) {
            continue; // an absent half reads as 0
        }
        // One character more than the launcher reads tells a longer value.
        char value[kTimeValueCapacity + 1];
        const int length = TextKeyValue(text.c_str(), 0, half.key, value, sizeof value);
        // Blanks and a plus sign ahead of the digits are read as the
        // launcher reads them; anything else is no number.
        int i = 0;
        while (i < length && (value[i] == ' ' || value[i] == '\t' || value[i] == '\v' || value[i] == '\f')) {
            ++i;
        }
        i += i < length && value[i] == '+';
        uint64_t number = 0;
        bool digits = i < length && length < kTimeValueCapacity;
        for (; digits && i < length; ++i) {
            digits = value[i] >= '0' && value[i] <= '9';
            number = number * 10 + static_cast<uint64_t>(value[i] - '0');
        }
        if (!digits || number > half.largest) {
            *problem = std::string(half.key + 2) + value; // the key without its line break
            return InfoTime::kInvalid;
        }
    }
    return InfoTime::kValid;
}

std::string FormatFileTime(uint64_t fileTime) {
    // Days since 1601-01-01, then the civil date (proleptic Gregorian).
    uint64_t seconds = fileTime / 10000000u;
    int64_t days = static_cast<int64_t>(seconds / 86400u);
    int secondOfDay = static_cast<int>(seconds % 86400u);
    // Shift to days since 0000-03-01 (1601-01-01 is day 584694 of that era).
    int64_t z = days + 584694;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) {
        ++year;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02d:%02d:%02dZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    return text;
}

} // namespace velpack
