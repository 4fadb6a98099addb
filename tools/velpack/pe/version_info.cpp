/*
 * Builds the VS_VERSIONINFO resource from command-line options and installs it among a program's
 * resource leaves. MakeVersionInfo checks the KEY=VALUE strings and the version numbers and fills
 * a VersionInfo. BuildVersionResource turns that into nested length-prefixed UTF-16 blocks through
 * the Blocks writer, and SetVersionResource puts the bytes in place of any earlier version leaves.
 * Block lengths are 16-bit, so an oversized result is reported once the whole structure is
 * written.
 */
#include "tools/velpack/pe/version_info.h"

#include "tools/velpack/pe/pe_image.h"
#include "tools/velpack/pe/resource_types.h"

#include <algorithm>

namespace velpack {
namespace {

// VS_FIXEDFILEINFO: signature, structure version 1.0, then the versions,
// flags, the OS (VOS_NT_WINDOWS32) and the type (VFT_APP).
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
// The mask declares the low six flag bits meaningful; the flags value written later sets none of
// them.
constexpr uint32_t kFixedFlagsMask = 0x3F;
constexpr uint32_t kFixedOsNtWindows32 = 0x00040004;
constexpr uint32_t kFixedTypeApp = 1;
// Thirteen 32-bit fields, written right after the root block's header.
constexpr uint16_t kFixedInfoSize = 52;
// Block types: binary or text value.
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;
// English (US), Unicode: the string table's key and its translation.
constexpr uint16_t kLanguageEnglishUs = 0x0409;
constexpr uint16_t kCodePageUnicode = 1200;
// The key is the language and code page in hex: 0409 and 04B0, where 0x04B0 is 1200. It matches
// the value under Translation.
constexpr char16_t kStringTableKey[] = u"040904B0";
constexpr uint32_t kVersionResourceId = 1;
// Each block's length field is 16 bits wide, so no block may grow past this.
constexpr uint16_t kMaxBlock = UINT16_MAX;

// Strict UTF-8 (no overlong forms, no surrogates) to UTF-16.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < in.size();) {
        uint8_t c = static_cast<uint8_t>(in[i]);
        // The lead byte decides how many continuation bytes follow: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three. Anything else, a stray continuation byte included, fails.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Fails when fewer than extra bytes remain after the lead byte.
        if (extra < 0 || in.size() - i <= static_cast<size_t>(extra)) {
            return false;
        }
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            uint8_t next = static_cast<uint8_t>(in[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // The smallest code point for each length rules out overlong forms; for example, C0 80
        // decodes to 0, which is below 0x80.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // Code points above the BMP become a surrogate pair. U+1F600 gives 0xF600, whose top bits
        // 0x3D make 0xD83D and whose low ten bits 0x200 make 0xDE00.
        if (code >= 0x10000) {
            out->push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(code));
        }
        i += 1 + static_cast<size_t>(extra);
    }
    return true;
}

std::string NumbersText(const VersionNumbers& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// Writes the nested blocks of VS_VERSIONINFO: each starts on a 4-byte
// boundary with its length, its value's length and type, its UTF-16 key and
// padding; its length covers its value and children.
class Blocks {
  public:
    // Writes a header whose length is a placeholder and returns its offset for Close. Padding
    // before the header aligns the block, and padding after the key's terminating zero aligns the
    // value and children.
    size_t Open(const std::u16string& key, uint16_t valueLength, uint16_t type) {
        Pad();
        size_t at = bytes_.size();
        Add16(0);
        Add16(valueLength);
        Add16(type);
        for (char16_t c : key) {
            Add16(c);
        }
        Add16(0);
        Pad();
        return at;
    }
    // Patches the placeholder with everything written since Open, children included, so blocks
    // must close innermost first. An oversized length is clamped and remembered in fits_, so the
    // build finishes and is rejected once at the end.
    void Close(size_t at) {
        size_t length = bytes_.size() - at;
        fits_ = fits_ && length <= kMaxBlock;
        Put16(bytes_, at, static_cast<uint32_t>(std::min<size_t>(length, kMaxBlock)));
    }
    // Writes little-endian, low byte first.
    void Add16(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Add32(uint32_t v) {
        Add16(v & 0xFFFF);
        Add16(v >> 16);
    }
    void Pad() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    bool Fits() const { return fits_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    bool fits_ = true;
};

} // namespace

bool ParseVersionNumbers(const std::string& text, VersionNumbers* numbers) {
    VersionNumbers v{};
    size_t part = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('.', start);
        // Takes each dot-separated part in turn. An empty part, as in "1..2" or after a trailing
        // dot, fails.
        std::string digits = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A fifth part fails on part == v.size(). The five-digit limit keeps stoul well inside its
        // range before the 65535 check, and leading zeros are accepted, so "007" is 7.
        if (part == v.size() || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos || std::stoul(digits) > UINT16_MAX) {
            return false;
        }
        v[part++] = static_cast<uint16_t>(std::stoul(digits));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    *numbers = v;
    return true;
}

bool MakeVersionInfo(const std::vector<std::string>& keyValues, const std::string* fileVersion,
                     const std::string* productVersion, VersionInfo* info, std::string* error) {
    *info = VersionInfo();
    for (const std::string& keyValue : keyValues) {
        size_t eq = keyValue.find('=');
        // A leading '=' gives an empty key and fails. Only the first '=' splits, so the value may
        // be empty or contain '=' itself.
        if (eq == std::string::npos || eq == 0) {
            *error = "--version-info takes KEY=VALUE, not '" + keyValue + "'";
            return false;
        }
        std::string key = keyValue.substr(0, eq);
        std::u16string wide;
        // The whole KEY=VALUE text must be UTF-8, so both the key and the value stored below are
        // too.
        if (!Utf8ToUtf16(keyValue, &wide)) {
            *error = "--version-info '" + key + "': not UTF-8 text";
            return false;
        }
        // Keys are compared byte for byte, so keys that differ only in case are both kept.
        for (const auto& [earlier, value] : info->strings) {
            if (earlier == key) {
                *error = "--version-info '" + key + "' is given twice";
                return false;
            }
        }
        info->strings.emplace_back(key, keyValue.substr(eq + 1));
    }
    // Leaves v untouched when the option is absent.
    auto numbers = [&](const char* option, const std::string* text, VersionNumbers* v) {
        if (text != nullptr && !ParseVersionNumbers(*text, v)) {
            *error = std::string(option) + " takes A.B.C.D (up to four numbers of 0 to 65535), not '" + *text + "'";
            return false;
        }
        return true;
    };
    if (!numbers("--file-version", fileVersion, &info->fileVersion)) {
        return false;
    }
    // Copied before parsing: an absent --product-version keeps the file numbers, and a given one
    // overwrites them.
    info->productVersion = info->fileVersion;
    if (!numbers("--product-version", productVersion, &info->productVersion)) {
        return false;
    }
    // The texts Explorer shows follow the numbers unless given.
    auto text = [&](const char* key, const VersionNumbers& numbers) {
        bool given = std::any_of(info->strings.begin(), info->strings.end(),
                                 [&](const auto& item) { return item.first == key; });
        if (!given) {
            info->strings.emplace_back(key, NumbersText(numbers));
        }
    };
    if (fileVersion != nullptr) {
        text("FileVersion", info->fileVersion);
    }
    // Either option sets the product numbers, because they default to the file numbers.
    if (fileVersion != nullptr || productVersion != nullptr) {
        text("ProductVersion", info->productVersion);
    }
    return true;
}

bool BuildVersionResource(const VersionInfo& info, std::vector<uint8_t>* data, std::string* error) {
    Blocks b;
    // The root's value is the 52-byte fixed info, which the Add32 calls below write right behind
    // its header.
    size_t root = b.Open(u"VS_VERSION_INFO", kFixedInfoSize, kBinary);
    b.Add32(kFixedSignature);
    b.Add32(kFixedStructVersion);
    b.Add32(static_cast<uint32_t>(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    b.Add32(static_cast<uint32_t>(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    b.Add32(static_cast<uint32_t>(info.productVersion[0]) << 16 | info.productVersion[1]);
    b.Add32(static_cast<uint32_t>(info.productVersion[2]) << 16 | info.productVersion[3]);
    b.Add32(kFixedFlagsMask);
    b.Add32(0); // flags: none (not debug, not pre-release)
    b.Add32(kFixedOsNtWindows32);
    b.Add32(kFixedTypeApp);
    b.Add32(0); // subtype
    b.Add32(0); // date, high and low: unused
    b.Add32(0);

    // These blocks have no value of their own; Close sets their lengths once every string inside
    // them is written.
    size_t fileInfo = b.Open(u"StringFileInfo", 0, kText);
    size_t table = b.Open(kStringTableKey, 0, kText);
    for (const auto& [key, value] : info.strings) {
        std::u16string wideKey;
        std::u16string wideValue;
        // Strings made by MakeVersionInfo already passed a UTF-8 check; this covers a VersionInfo
        // filled in any other way.
        if (!Utf8ToUtf16(key, &wideKey) || !Utf8ToUtf16(value, &wideValue)) {
            *error = "version information '" + key + "' is not UTF-8 text";
            return false;
        }
        // The value's length counts its UTF-16 units with the ending zero.
        size_t at = b.Open(wideKey, static_cast<uint16_t>(std::min<size_t>(wideValue.size() + 1, kMaxBlock)), kText);
        for (char16_t c : wideValue) {
            b.Add16(c);
        }
        b.Add16(0);
        b.Close(at);
    }
    // Closed innermost first, so each outer length includes its children.
    b.Close(table);
    b.Close(fileInfo);

    size_t varInfo = b.Open(u"VarFileInfo", 0, kText);
    // The value is one language and code page pair: two 16-bit numbers, 4 bytes.
    size_t translation = b.Open(u"Translation", 4, kBinary);
    b.Add16(kLanguageEnglishUs);
    b.Add16(kCodePageUnicode);
    b.Close(translation);
    b.Close(varInfo);
    // root closes last, so its length covers the whole resource.
    b.Close(root);
    if (!b.Fits()) {
        *error = "version information is longer than the 65535 bytes its structure can hold";
        return false;
    }
    *data = std::move(b.Bytes());
    return true;
}

void SetVersionResource(std::vector<uint8_t> data, std::vector<ResourceLeaf>* leaves) {
    // Removes every leaf with the numeric version type, whatever its name or language; named types
    // are left alone.
    leaves->erase(
        std::remove_if(leaves->begin(), leaves->end(),
                       [](const ResourceLeaf& leaf) { return !leaf.type.named && leaf.type.id == kTypeVersion; }),
        leaves->end());
    ResourceLeaf leaf;
    leaf.type.id = kTypeVersion;
    leaf.name.id = kVersionResourceId;
    leaf.language.id = kLanguageEnglishUs;
    leaf.data = std::move(data);
    leaves->push_back(std::move(leaf));
}

} // namespace velpack
