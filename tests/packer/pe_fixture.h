// Small hand-made PE32 programs for the packer's tests, laid out here and not
// by the code under test.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pe_fixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

constexpr size_t kPe = 0x80;
constexpr size_t kOpt = kPe + 24;
constexpr size_t kSections = kOpt + 224;
constexpr size_t kDirResource = kOpt + 96 + 16;
constexpr size_t kDirSecurity = kOpt + 96 + 32;

struct Fixture {
    int sectionCount = 1;       // .text, then optionally .rsrc
    bool withResources = false; // a .rsrc with "ZED"/7 and "EXE_DATA"/1 (language 1036)
    uint32_t sizeOfHeaders = 0x400;
    uint32_t signatureBytes = 0; // a certificate table appended at the end
    bool plus = false;           // PE32+ (x86_64) instead of PE32; offsets differ
    bool dll = false;
    uint16_t subsystem = 2; // GUI
    // Resources (type id, name), each of its own type, in place of the
    // withResources ones; data "res" in language 1036.
    std::vector<std::pair<uint32_t, std::u16string>> resources;
    // A resource section laid out by the test for rva 0x2000, in place of the others.
    Bytes resourceSection;
};

// The resources that make a program a launcher: dialog, bitmap, icon group.
inline std::vector<std::pair<uint32_t, std::u16string>> LauncherResources() {
    return {{2, u"VEL_L"}, {5, u"AUTO_ZEP"}, {14, u"G_ICON"}};
}

// A resource section at rva 0x2000 holding one named resource per type:
// root, type directories, name directories, data entries, strings, data.
inline Bytes ResourceSection(std::vector<std::pair<uint32_t, std::u16string>> resources) {
    std::sort(resources.begin(), resources.end());
    const size_t n = resources.size();
    const size_t typeDirs = 16 + 8 * n;
    const size_t nameDirs = typeDirs + 24 * n;
    const size_t dataEntries = nameDirs + 24 * n;
    size_t strings = dataEntries + 16 * n;
    Bytes r(strings, 0);
    Put16(r, 14, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        Put32(r, 16 + 8 * i, resources[i].first);
        Put32(r, 16 + 8 * i + 4, 0x80000000u | static_cast<uint32_t>(typeDirs + 24 * i));
        Put16(r, typeDirs + 24 * i + 12, 1); // one named entry
        Put32(r, typeDirs + 24 * i + 16, 0x80000000u | static_cast<uint32_t>(r.size()));
        Put32(r, typeDirs + 24 * i + 20, 0x80000000u | static_cast<uint32_t>(nameDirs + 24 * i));
        const std::u16string& name = resources[i].second;
        size_t at = r.size();
        r.resize(at + 2 + 2 * name.size(), 0);
        Put16(r, at, static_cast<uint32_t>(name.size()));
        for (size_t k = 0; k < name.size(); ++k) {
            Put16(r, at + 2 + 2 * k, name[k]);
        }
        Put16(r, nameDirs + 24 * i + 14, 1); // one language
        Put32(r, nameDirs + 24 * i + 16, 1036);
        Put32(r, nameDirs + 24 * i + 20, static_cast<uint32_t>(dataEntries + 16 * i));
    }
    for (size_t i = 0; i < n; ++i) {
        r.resize((r.size() + 3) / 4 * 4, 0);
        Put32(r, dataEntries + 16 * i, 0x2000 + static_cast<uint32_t>(r.size()));
        Put32(r, dataEntries + 16 * i + 4, 3);
        r.insert(r.end(), {'r', 'e', 's'});
    }
    return r;
}

// Directories shared as a tree of few bytes can share them (for the bounds
// of the reader): the root's `types` entries all lead to one directory of
// `names` entries, whose entries all lead to one directory of `languages`
// entries, all sharing one data entry of 3 bytes. Type and name entries are
// named by `chars` characters each (ids when 0): the root's all by one name,
// the names' all by another; or, with `overlapping`, each root entry by a name
// of its own starting one character further into one run of them.
inline Bytes SharedSection(uint32_t types, uint32_t names, uint32_t languages, uint16_t chars,
                           bool overlapping = false) {
    const size_t nameDir = 16 + 8 * size_t{types};
    const size_t languageDir = nameDir + 16 + 8 * size_t{names};
    const size_t dataEntry = languageDir + 16 + 8 * size_t{languages};
    const size_t typeName = dataEntry + 16;
    const size_t nameName = typeName + 2 + 2 * size_t{chars} + (overlapping ? 2 * size_t{types} : 0);
    const size_t data = (nameName + 2 + 2 * size_t{chars} + 3) / 4 * 4;
    Bytes r(data + 3, 0);
    auto name = [&](size_t at, uint16_t count, uint16_t unit) {
        Put16(r, at, count);
        for (size_t k = 0; k < count; ++k) {
            Put16(r, at + 2 + 2 * k, unit);
        }
    };
    auto field = [&](uint32_t i, size_t nameAt) {
        return chars == 0 ? i + 1 : 0x80000000u | static_cast<uint32_t>(nameAt);
    };
    Put16(r, chars == 0 ? 14 : 12, types);
    for (uint32_t i = 0; i < types; ++i) {
        Put32(r, 16 + 8 * size_t{i}, field(i, typeName + (overlapping ? 2 * size_t{i} : 0)));
        Put32(r, 16 + 8 * size_t{i} + 4, 0x80000000u | static_cast<uint32_t>(nameDir));
    }
    Put16(r, nameDir + (chars == 0 ? 14 : 12), names);
    for (uint32_t i = 0; i < names; ++i) {
        Put32(r, nameDir + 16 + 8 * size_t{i}, field(i, nameName));
        Put32(r, nameDir + 16 + 8 * size_t{i} + 4, 0x80000000u | static_cast<uint32_t>(languageDir));
    }
    Put16(r, languageDir + 14, languages);
    for (uint32_t i = 0; i < languages; ++i) {
        Put32(r, languageDir + 16 + 8 * size_t{i}, 1036 + i);
        Put32(r, languageDir + 16 + 8 * size_t{i} + 4, static_cast<uint32_t>(dataEntry));
    }
    Put32(r, dataEntry, 0x2000 + static_cast<uint32_t>(data));
    Put32(r, dataEntry + 4, 3);
    if (chars != 0) {
        if (overlapping) {
            // Every unit of the run is also a length: each name in it is `chars` long.
            for (size_t k = 0; k < size_t{types} + chars; ++k) {
                Put16(r, typeName + 2 * k, chars);
            }
        } else {
            name(typeName, chars, u'T');
        }
        name(nameName, chars, u'N');
    }
    std::memcpy(&r[data], "res", 3);
    return r;
}

// A PE32 program with a .text section and, when asked, a resource section
// laid out by hand (not by the code under test).
inline Bytes MakeProgram(const Fixture& fx) {
    // PE32+ has a 16-byte longer optional header before the directories.
    const size_t shift = fx.plus ? 16 : 0;
    const size_t kSections = pe_fixture::kSections + shift;
    const size_t kDirResource = pe_fixture::kDirResource + shift;
    const size_t kDirSecurity = pe_fixture::kDirSecurity + shift;
    Bytes f(fx.sizeOfHeaders, 0);
    f[0] = 'M';
    f[1] = 'Z';
    Put32(f, 0x3C, kPe);
    std::memcpy(&f[kPe], "PE\0\0", 4);
    Put16(f, kPe + 4, 0x14C);
    Put16(f, kPe + 20, static_cast<uint32_t>(224 + shift));
    Put16(f, kPe + 22, fx.dll ? 0x2102 : 0x0102);
    Put16(f, kOpt, fx.plus ? 0x20B : 0x10B);
    Put32(f, kOpt + 16, 0x1000);   // entry point
    Put32(f, kOpt + 28, 0x400000); // image base
    Put32(f, kOpt + 32, 0x1000);   // section alignment
    Put32(f, kOpt + 36, 0x200);    // file alignment
    Put16(f, kOpt + 40, 4);
    Put16(f, kOpt + 48, 4);
    Put32(f, kOpt + 60, fx.sizeOfHeaders);
    Put16(f, kOpt + 68, fx.subsystem);
    Put32(f, kOpt + 92 + shift, 16);
    int count = 0;
    auto section = [&](const char* name, uint32_t va, const Bytes& data) {
        size_t h = kSections + 40u * static_cast<size_t>(count++);
        std::memcpy(&f[h], name, std::strlen(name));
        uint32_t raw = static_cast<uint32_t>(f.size());
        uint32_t rawSize = static_cast<uint32_t>((data.size() + 0x1FF) / 0x200 * 0x200);
        Put32(f, h + 8, static_cast<uint32_t>(data.size()));
        Put32(f, h + 12, va);
        Put32(f, h + 16, rawSize);
        Put32(f, h + 20, raw);
        Put32(f, h + 36, 0x40000040);
        f.insert(f.end(), data.begin(), data.end());
        f.resize(raw + rawSize, 0);
        Put32(f, kOpt + 56, va + 0x1000);
    };
    section(".text", 0x1000, Bytes(0x10, 0xC3));
    if (fx.withResources) {
        // root: 1 named type "EXE_DATA", 1 named "ZED"; each: id 1 / id 7;
        // languages 1036 and 0.
        Bytes r(0x200, 0);
        auto dir = [&](size_t at, int named, int ids) {
            Put16(r, at + 12, static_cast<uint32_t>(named));
            Put16(r, at + 14, static_cast<uint32_t>(ids));
        };
        auto entry = [&](size_t at, uint32_t name, uint32_t target) {
            Put32(r, at, name);
            Put32(r, at + 4, target);
        };
        dir(0x00, 2, 0);
        entry(0x10, 0x80000000 | 0x100, 0x80000000 | 0x20);
        entry(0x18, 0x80000000 | 0x120, 0x80000000 | 0x38);
        dir(0x20, 0, 1);
        entry(0x30, 1, 0x80000000 | 0x50);
        dir(0x38, 0, 1);
        entry(0x48, 7, 0x80000000 | 0x68);
        dir(0x50, 0, 1);
        entry(0x60, 1036, 0xC0);
        dir(0x68, 0, 1);
        entry(0x78, 0, 0xD0);
        Put32(r, 0xC0, 0x2000 + 0x140);
        Put32(r, 0xC4, 3);
        Put32(r, 0xD0, 0x2000 + 0x148);
        Put32(r, 0xD4, 5);
        Put32(r, 0xD8, 1252);
        const char16_t* names[] = {u"EXE_DATA", u"ZED"};
        size_t at[] = {0x100, 0x120};
        for (int i = 0; i < 2; ++i) {
            size_t n = std::char_traits<char16_t>::length(names[i]);
            Put16(r, at[i], static_cast<uint32_t>(n));
            for (size_t k = 0; k < n; ++k) {
                Put16(r, at[i] + 2 + 2 * k, names[i][k]);
            }
        }
        std::memcpy(&r[0x140], "old", 3);
        std::memcpy(&r[0x148], "zzzzz", 5);
        r.resize(0x150);
        section(".rsrc", 0x2000, r);
        Put32(f, kDirResource, 0x2000);
        Put32(f, kDirResource + 4, 0x150);
    }
    if (!fx.resources.empty()) {
        Bytes r = ResourceSection(fx.resources);
        section(".rsrc", 0x2000, r);
        Put32(f, kDirResource, 0x2000);
        Put32(f, kDirResource + 4, static_cast<uint32_t>(r.size()));
    }
    if (!fx.resourceSection.empty()) {
        section(".rsrc", 0x2000, fx.resourceSection);
        Put32(f, kDirResource, 0x2000);
        Put32(f, kDirResource + 4, static_cast<uint32_t>(fx.resourceSection.size()));
    }
    if (fx.signatureBytes != 0) {
        Put32(f, kDirSecurity, static_cast<uint32_t>(f.size()));
        Put32(f, kDirSecurity + 4, fx.signatureBytes);
        f.resize(f.size() + fx.signatureBytes, 0x5A);
    }
    Put16(f, kPe + 6, static_cast<uint32_t>(count));
    return f;
}

} // namespace pe_fixture
