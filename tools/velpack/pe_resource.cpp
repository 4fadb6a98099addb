/*
 * Reads, checks and rewrites Windows PE programs at the level of their headers and resource
 * section. ParseLayout reads the headers into a PeLayout, TreeReader flattens the three-level
 * resource directory into ResourceLeaf records, and BuildSection lays such records out again as a
 * fresh section at a given RVA. EmbedPayload joins these: it reads a stub's resources, drops any
 * signature, swaps in the payload leaf, and writes the rebuilt section over the last resource
 * section or as a new one. It then moves any trailing bytes behind that section and updates the
 * size fields and checksum. The other public functions reuse ParseLayout and ReadTree.
 */
#include "tools/velpack/pe_resource.h"

#include "archive/format.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace velpack {
namespace {

// The DOS header's 32-bit field here gives the file offset of the PE signature.
constexpr size_t kDosLfanewOffset = 0x3C;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B; // the x86_64 test builds' programs
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kCoffPointerToSymbolTable = 8;
constexpr size_t kCoffCharacteristics = 18;
constexpr uint16_t kFileDll = 0x2000;
// Offsets from the optional header's start. Every offset from here through kOptSubsystem is the
// same in PE32 and PE32+.
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptSubsystem = 68; // the same in PE32+
constexpr uint16_t kSubsystemGui = 2;
constexpr uint16_t kSubsystemConsole = 3;
// Numeric resource types whose named resources CheckLauncher requires.
constexpr uint32_t kTypeBitmap = 2;
constexpr uint32_t kTypeDialog = 5;
constexpr uint32_t kTypeGroupIcon = 14;
// The two fields below sit 16 bytes further in PE32+ (a 64-bit image base).
constexpr size_t kOptNumberOfRvaAndSizes = 92;
constexpr size_t kOptDataDirectories = 96;
constexpr size_t kOptPlusShift = 16;
// Data directory indexes. Each entry is 8 bytes, an address then a size; the certificate table's
// address is a file offset rather than an RVA.
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirSecurity = 4;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionMemRead = 0x40000000;
// In a resource directory entry, this bit marks a name-string offset in the name field or a
// subdirectory offset in the target field.
constexpr uint32_t kHighBit = 0x80000000u;
// Bounds that keep a hostile resource tree from costing more than the file.
constexpr size_t kMaxLeaves = 65536;

// Little-endian readers and writers with no bounds checks of their own; every caller checks ranges
// first.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// Rounds up to a multiple of alignment; for example, AlignUp(0x1234, 0x200) is 0x1400. alignment
// must be non-zero, which ParseLayout ensures for the header alignments.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The fields of one section header that this code uses, plus where that header lies in the file so
// it can be rewritten in place.
struct Section {
    size_t headerOffset = 0;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
};

// Offsets of the headers EmbedPayload patches, and the values it needs to place a section, all
// taken from one parse of the file.
struct PeLayout {
    bool plus = false; // PE32+
    size_t coffHeader = 0;
    size_t optional = 0;
    size_t directories = 0;
    size_t numberOfSectionsOffset = 0;
    size_t sectionTable = 0;
    uint32_t directoryCount = 0;
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    std::vector<Section> sections;

    // Offset of a directory's 8-byte entry; valid only for index < directoryCount.
    size_t DirectoryOffset(uint32_t index) const { return directories + 8u * index; }
};

bool ParseLayout(const std::vector<uint8_t>& f, PeLayout* pe, std::string* error) {
    // 64 bytes cover the DOS header up to and including the field at 0x3C.
    if (f.size() < 64 || f[0] != 'M' || f[1] != 'Z') {
        *error = "not a Windows program (no MZ header)";
        return false;
    }
    // Kept in 64 bits, so the bounds sum below cannot wrap before it is compared with the file
    // size.
    uint64_t peAt = Get32(f, kDosLfanewOffset);
    if (peAt + 4 + kCoffHeaderSize > f.size() || std::memcmp(&f[peAt], "PE\0\0", 4) != 0) {
        *error = "not a PE program (no PE header)";
        return false;
    }
    size_t coff = static_cast<size_t>(peAt) + 4;
    uint16_t sectionCount = Get16(f, coff + 2);
    uint16_t optionalSize = Get16(f, coff + 16);
    pe->coffHeader = coff;
    pe->optional = coff + kCoffHeaderSize;
    pe->numberOfSectionsOffset = coff + 2;
    // The size must at least reach the PE32 directory array; the PE32+ requirement is checked once
    // the magic is known.
    if (optionalSize < kOptDataDirectories || pe->optional + optionalSize > f.size()) {
        *error = "optional header is missing or cut short";
        return false;
    }
    uint16_t magic = Get16(f, pe->optional);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) {
        *error = "not a PE32 (or PE32+) program";
        return false;
    }
    pe->plus = magic == kPe32PlusMagic;
    size_t shift = pe->plus ? kOptPlusShift : 0;
    if (optionalSize < kOptDataDirectories + shift) {
        *error = "optional header is missing or cut short";
        return false;
    }
    uint32_t declared = Get32(f, pe->optional + kOptNumberOfRvaAndSizes + shift);
    pe->directories = pe->optional + kOptDataDirectories + shift;
    // The declared count is believed only as far as the optional header has room. A PE32 optional
    // header of 192 bytes, for example, holds (192 - 96) / 8 = 12 entries even if 16 are declared.
    pe->directoryCount =
        std::min<uint32_t>(declared, static_cast<uint32_t>((optionalSize - kOptDataDirectories - shift) / 8));
    pe->fileAlignment = Get32(f, pe->optional + kOptFileAlignment);
    pe->sectionAlignment = Get32(f, pe->optional + kOptSectionAlignment);
    pe->sizeOfHeaders = Get32(f, pe->optional + kOptSizeOfHeaders);
    // Both alignments must be powers of two, the file alignment no more than 0x10000 and the
    // section alignment no smaller than the file alignment. This also keeps the AlignUp calls from
    // dividing by zero.
    if (!PowerOfTwo(pe->fileAlignment) || pe->fileAlignment > 0x10000 || !PowerOfTwo(pe->sectionAlignment) ||
        pe->sectionAlignment < pe->fileAlignment) {
        *error = "section or file alignment is not valid";
        return false;
    }
    if (pe->sizeOfHeaders > f.size()) {
        *error = "headers are larger than the file";
        return false;
    }
    pe->sectionTable = pe->optional + optionalSize;
    // The count is converted before multiplying, so the table size is computed in size_t.
    if (pe->sectionTable + static_cast<size_t>(sectionCount) * kSectionHeaderSize > f.size()) {
        *error = "section table runs past the end of the file";
        return false;
    }
    pe->sections.clear();
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s;
        s.headerOffset = pe->sectionTable + i * kSectionHeaderSize;
        s.virtualSize = Get32(f, s.headerOffset + 8);
        s.virtualAddress = Get32(f, s.headerOffset + 12);
        s.rawSize = Get32(f, s.headerOffset + 16);
        s.rawPointer = Get32(f, s.headerOffset + 20);
        // A section with no raw data may point anywhere; any other section's data must lie inside
        // the file.
        if (s.rawSize != 0 && static_cast<uint64_t>(s.rawPointer) + s.rawSize > f.size()) {
            *error = "section data runs past the end of the file";
            return false;
        }
        pe->sections.push_back(s);
    }
    return true;
}

// File offset of the bytes [rva, rva + length) when they lie in one
// section's data present in the file.
bool RvaToOffset(const std::vector<uint8_t>& f, const PeLayout& pe, uint32_t rva, uint64_t length, size_t* offset) {
    for (const Section& s : pe.sections) {
        // The part of a section backed by file bytes: the smaller of the virtual and raw sizes, or
        // the raw size when the virtual size is 0. A section with virtual size 0x300 and raw size
        // 0x400 maps 0x300 bytes.
        uint64_t mapped = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
        uint64_t start = s.virtualAddress;
        // The whole range must fit in that part. The first section that holds it decides, and if
        // that range then runs past the file, no later section is tried.
        if (rva >= start && rva - start + length <= mapped) {
            uint64_t at = static_cast<uint64_t>(s.rawPointer) + (rva - start);
            if (at + length <= f.size()) {
                *offset = static_cast<size_t>(at);
                return true;
            }
            return false;
        }
    }
    return false;
}

class TreeReader {
  public:
    // base is the resource directory's RVA; every offset inside the tree is relative to it.
    TreeReader(const std::vector<uint8_t>& f, const PeLayout& pe, uint32_t base) : f_(f), pe_(pe), base_(base) {}

    bool Read(std::vector<ResourceLeaf>* leaves, std::string* error) {
        // The leaves' data together may not exceed the file's size, so a tree pointing many leaves
        // at the same bytes cannot multiply the memory used.
        budget_ = f_.size();
        return Directory(0, 0, ResourceLeaf(), leaves, error);
    }

  private:
    // The sum is formed in 64 bits, and anything past 32 bits is refused before mapping.
    bool At(uint32_t relative, uint64_t length, size_t* offset) const {
        uint64_t rva = static_cast<uint64_t>(base_) + relative;
        return rva <= UINT32_MAX && RvaToOffset(f_, pe_, static_cast<uint32_t>(rva), length, offset);
    }

    // A clear high bit means a numeric id. Otherwise the low bits point to a counted string: a
    // 16-bit length, then that many UTF-16 units.
    bool Key(uint32_t field, ResourceKey* key, std::string* error) const {
        if ((field & kHighBit) == 0) {
            key->named = false;
            key->id = field;
            return true;
        }
        size_t at;
        if (!At(field & ~kHighBit, 2, &at)) {
            *error = "resource name lies outside the file";
            return false;
        }
        uint16_t count = Get16(f_, at);
        size_t chars;
        // The length is computed from a 16-bit count, so it is at most 131070 bytes.
        if (!At((field & ~kHighBit) + 2, 2u * count, &chars)) {
            *error = "resource name lies outside the file";
            return false;
        }
        key->named = true;
        key->name.clear();
        for (uint16_t i = 0; i < count; ++i) {
            key->name.push_back(static_cast<char16_t>(Get16(f_, chars + 2u * i)));
        }
        return true;
    }

    bool Directory(uint32_t relative, int level, const ResourceLeaf& path, std::vector<ResourceLeaf>* leaves,
                   std::string* error) {
        size_t at;
        if (!At(relative, 16, &at)) {
            *error = "resource directory lies outside the file";
            return false;
        }
        // Counts of named and id entries come from the header at offsets 12 and 14; together they
        // give the number of 8-byte entries that follow.
        uint32_t count = static_cast<uint32_t>(Get16(f_, at + 12)) + Get16(f_, at + 14);
        size_t entries;
        if (!At(relative + 16, 8ull * count, &entries)) {
            *error = "resource directory entries lie outside the file";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t nameField = Get32(f_, entries + 8u * i);
            uint32_t target = Get32(f_, entries + 8u * i + 4);
            ResourceLeaf leaf = path;
            // Level 0 sets the leaf's type, level 1 its name and level 2 its language. path
            // carries the keys found above, so each stored leaf has all three.
            ResourceKey* key = level == 0 ? &leaf.type : level == 1 ? &leaf.name : &leaf.language;
            if (!Key(nameField, key, error)) {
                return false;
            }
            bool subdirectory = (target & kHighBit) != 0;
            // Levels 0 and 1 must point to subdirectories and level 2 to data entries. This also
            // stops recursion at three levels, so a tree that points back at itself cannot recurse
            // without end.
            if (subdirectory != (level < 2)) {
                *error = "resource tree is not three levels deep";
                return false;
            }
            if (subdirectory) {
                if (!Directory(target & ~kHighBit, level + 1, leaf, leaves, error)) {
                    return false;
                }
                continue;
            }
            size_t entry;
            if (!At(target, 16, &entry)) {
                *error = "resource data entry lies outside the file";
                return false;
            }
            // A data entry holds the data's RVA, which is absolute rather than relative to base,
            // then its size and code page.
            uint32_t dataRva = Get32(f_, entry);
            uint32_t size = Get32(f_, entry + 4);
            leaf.codePage = Get32(f_, entry + 8);
            size_t data;
            if (!RvaToOffset(f_, pe_, dataRva, size, &data)) {
                *error = "resource data lies outside the file";
                return false;
            }
            // Both the number of leaves and the remaining byte budget cap the work.
            if (leaves->size() >= kMaxLeaves || size > budget_) {
                *error = "resource tree is larger than the file";
                return false;
            }
            budget_ -= size;
            leaf.data.assign(f_.begin() + static_cast<std::ptrdiff_t>(data),
                             f_.begin() + static_cast<std::ptrdiff_t>(data + size));
            leaves->push_back(std::move(leaf));
        }
        return true;
    }

    const std::vector<uint8_t>& f_;
    const PeLayout& pe_;
    uint32_t base_;
    uint64_t budget_ = 0;
};

bool ReadTree(const std::vector<uint8_t>& f, const PeLayout& pe, std::vector<ResourceLeaf>* leaves,
              std::string* error) {
    leaves->clear();
    // A directory array that stops before the resource slot, or an empty slot, means no resources,
    // and that is not an error.
    if (pe.directoryCount <= kDirResource) {
        return true;
    }
    uint32_t rva = Get32(f, pe.DirectoryOffset(kDirResource));
    uint32_t size = Get32(f, pe.DirectoryOffset(kDirResource) + 4);
    if (rva == 0 && size == 0) {
        return true;
    }
    TreeReader reader(f, pe, rva);
    return reader.Read(leaves, error);
}

// Only the stored name's a-z are folded to upper case, so name must be given in upper case to
// match. Ids never match.
bool SameKeyFolded(const ResourceKey& key, const char* name) {
    if (!key.named || key.name.size() != std::strlen(name)) {
        return false;
    }
    for (size_t i = 0; i < key.name.size(); ++i) {
        char16_t c = key.name[i];
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 32);
        }
        if (c != static_cast<char16_t>(name[i])) {
            return false;
        }
    }
    return true;
}

// The payload is a named type with a numeric name id; its language is not checked.
bool IsPayloadLeaf(const ResourceLeaf& leaf) {
    return SameKeyFolded(leaf.type, vel_format::kPayloadResourceType) && !leaf.name.named &&
           leaf.name.id == static_cast<uint32_t>(vel_format::kPayloadResourceId);
}

// Directory order: named entries by their UTF-16 code units, then ids.
struct KeyLess {
    // Named entries sort before ids; names compare by UTF-16 code unit and ids numerically.
    bool operator()(const ResourceKey& a, const ResourceKey& b) const {
        if (a.named != b.named) {
            return a.named;
        }
        return a.named ? a.name < b.name : a.id < b.id;
    }
};

using LanguageMap = std::map<ResourceKey, const ResourceLeaf*, KeyLess>;
using NameMap = std::map<ResourceKey, LanguageMap, KeyLess>;
using TypeMap = std::map<ResourceKey, NameMap, KeyLess>;

// Lays out a resource section at rva: every directory, then the data
// entries, then the name strings, then the data (8-byte aligned).
bool BuildSection(const std::vector<ResourceLeaf>& leaves, uint32_t rva, std::vector<uint8_t>* out, std::string* error) {
    // Leaves are grouped by type, name and language; a later leaf with the same three keys
    // replaces the earlier one in the tree.
    TypeMap tree;
    for (const ResourceLeaf& leaf : leaves) {
        tree[leaf.type][leaf.name][leaf.language] = &leaf;
    }
    // The first pass only sizes. Each directory is 16 bytes plus 8 per entry, each data entry 16
    // bytes, and each name 2 bytes plus 2 per unit.
    uint64_t directories = 16 + 8 * tree.size();
    uint64_t leafCount = 0;
    uint64_t strings = 0;
    for (const auto& [type, names] : tree) {
        directories += 16 + 8 * names.size();
        strings += type.named ? 2 + 2 * type.name.size() : 0;
        for (const auto& [name, languages] : names) {
            directories += 16 + 8 * languages.size();
            leafCount += languages.size();
            strings += name.named ? 2 + 2 * name.name.size() : 0;
            for (const auto& [language, leaf] : languages) {
                strings += language.named ? 2 + 2 * language.name.size() : 0;
            }
        }
    }
    uint64_t entriesAt = directories;
    uint64_t stringsAt = entriesAt + 16 * leafCount;
    // For example, 0x1A2 bytes of directories, entries and strings put the data at 0x1A8.
    uint64_t dataAt = AlignUp(stringsAt + strings, 8);
    uint64_t total = dataAt;
    // Sized over every leaf, each padded to 8 bytes.
    for (const ResourceLeaf& leaf : leaves) {
        total = AlignUp(total + leaf.data.size(), 8);
    }
    // Checked against INT32_MAX, so every offset and RVA written below fits its 32-bit field and
    // the high bit stays free for flags.
    if (total + rva > INT32_MAX) {
        *error = "resources would not fit in a 32-bit program";
        return false;
    }
    std::vector<uint8_t>& b = *out;
    // Zero-filled, so the padding and each directory's characteristics, time stamp and version
    // fields are 0.
    b.assign(static_cast<size_t>(total), 0);

    size_t nextDirectory = 0;
    size_t nextEntry = static_cast<size_t>(entriesAt);
    size_t nextString = static_cast<size_t>(stringsAt);
    size_t nextData = static_cast<size_t>(dataAt);
    // Writes a name at the next free string offset and returns that offset, relative to the
    // section start, with the high bit set; an id is returned as it is.
    auto keyField = [&](const ResourceKey& key) -> uint32_t {
        if (!key.named) {
            return key.id;
        }
        size_t at = nextString;
        Put16(b, at, static_cast<uint32_t>(key.name.size()));
        for (size_t i = 0; i < key.name.size(); ++i) {
            Put16(b, at + 2 + 2 * i, key.name[i]);
        }
        nextString += 2 + 2 * key.name.size();
        return kHighBit | static_cast<uint32_t>(at);
    };
    // Only the two counts are set; named entries come first in each directory because the maps
    // sort them first.
    auto header = [&](size_t at, size_t named, size_t total) {
        Put16(b, at + 12, static_cast<uint32_t>(named));
        Put16(b, at + 14, static_cast<uint32_t>(total - named));
    };
    auto countNamed = [](const auto& map) {
        size_t n = 0;
        for (const auto& item : map) {
            n += item.first.named ? 1 : 0;
        }
        return n;
    };

    // Breadth first: the root, the type directories, the language directories.
    size_t root = nextDirectory;
    // Directories are placed in the order they are reserved here, so their offsets add up to the
    // directories total computed earlier.
    nextDirectory += 16 + 8 * tree.size();
    header(root, countNamed(tree), tree.size());
    std::vector<std::pair<size_t, const NameMap*>> typeDirs;
    size_t slot = root + 16;
    for (const auto& [type, names] : tree) {
        Put32(b, slot, keyField(type));
        // Subdirectory offsets carry the high bit; the data entry offsets written at the last
        // level do not.
        Put32(b, slot + 4, kHighBit | static_cast<uint32_t>(nextDirectory));
        typeDirs.push_back({nextDirectory, &names});
        nextDirectory += 16 + 8 * names.size();
        slot += 8;
    }
    std::vector<std::pair<size_t, const LanguageMap*>> languageDirs;
    for (const auto& [at, names] : typeDirs) {
        header(at, countNamed(*names), names->size());
        slot = at + 16;
        for (const auto& [name, languages] : *names) {
            Put32(b, slot, keyField(name));
            Put32(b, slot + 4, kHighBit | static_cast<uint32_t>(nextDirectory));
            languageDirs.push_back({nextDirectory, &languages});
            nextDirectory += 16 + 8 * languages.size();
            slot += 8;
        }
    }
    for (const auto& [at, languages] : languageDirs) {
        header(at, countNamed(*languages), languages->size());
        slot = at + 16;
        for (const auto& [language, leaf] : *languages) {
            Put32(b, slot, keyField(language));
            Put32(b, slot + 4, static_cast<uint32_t>(nextEntry));
            // A data entry needs an RVA, so the section's rva is added to the data's offset within
            // the section.
            Put32(b, nextEntry, rva + static_cast<uint32_t>(nextData));
            Put32(b, nextEntry + 4, static_cast<uint32_t>(leaf->data.size()));
            Put32(b, nextEntry + 8, leaf->codePage);
            if (!leaf->data.empty()) {
                std::memcpy(&b[nextData], leaf->data.data(), leaf->data.size());
            }
            // Each leaf's data starts on an 8-byte boundary, matching the total computed in the
            // first pass.
            nextData = static_cast<size_t>(AlignUp(nextData + leaf->data.size(), 8));
            nextEntry += 16;
            slot += 8;
        }
    }
    return true;
}

} // namespace

// Checks only the MZ signature, a cheap test made before any full parse.
bool LooksLikeProgram(const std::vector<uint8_t>& file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

bool ReadResources(const std::vector<uint8_t>& file, std::vector<ResourceLeaf>* leaves, std::string* error) {
    PeLayout pe;
    return ParseLayout(file, &pe, error) && ReadTree(file, pe, leaves, error);
}

// Returns the first payload leaf in directory order, moving its data out of the local list.
bool FindPayload(const std::vector<uint8_t>& file, std::vector<uint8_t>* payload, std::string* error) {
    std::vector<ResourceLeaf> leaves;
    if (!ReadResources(file, &leaves, error)) {
        return false;
    }
    for (ResourceLeaf& leaf : leaves) {
        if (IsPayloadLeaf(leaf)) {
            *payload = std::move(leaf.data);
            return true;
        }
    }
    *error = "program carries no EXE_DATA resource";
    return false;
}

// The PE checksum adds the file as 16-bit words with end-around carry, then adds the file length.
// A 4-byte file 01 00 02 00 with the field outside it sums 1 + 2 = 3, and with the length 4 gives
// 7.
uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
    uint64_t sum = 0;
    size_t n = file.size();
    // The field counts as zero (it may sit at an odd offset).
    auto byte = [&](size_t i) -> uint32_t {
        // An odd-length file is padded with one zero byte, and the four checksum bytes count as
        // zero wherever the word boundaries fall.
        return i >= n || (i >= checksumOffset && i - checksumOffset < 4) ? 0 : file[i];
    };
    for (size_t i = 0; i < n; i += 2) {
        uint32_t word = byte(i) | byte(i + 1) << 8;
        sum += word;
        // Folding the carry after each word keeps sum within 17 bits.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // One last fold takes in any carry left by the final addition.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + n);
}

// The CheckSum field sits at 64 in both PE32 and PE32+, so no shift is needed.
bool PeChecksumOffset(const std::vector<uint8_t>& file, size_t* offset, std::string* error) {
    PeLayout pe;
    if (!ParseLayout(file, &pe, error)) {
        return false;
    }
    *offset = pe.optional + kOptCheckSum;
    return true;
}

// The header checks stop at the first failure, while the resource check gathers every missing item
// into one message.
bool CheckLauncher(const std::vector<uint8_t>& stub, bool allowPe32Plus, std::string* error) {
    PeLayout pe;
    std::vector<ResourceLeaf> leaves;
    if (!ParseLayout(stub, &pe, error)) {
        return false;
    }
    // The DLL bit in the COFF characteristics rules the file out.
    if ((Get16(stub, pe.coffHeader + kCoffCharacteristics) & kFileDll) != 0) {
        *error = "is a DLL, not a launcher program";
        return false;
    }
    if (pe.plus && !allowPe32Plus) {
        *error = "is a 64-bit (PE32+) program; the launcher is a 32-bit PE32 program "
                 "(--allow-pe32plus takes the x86_64 test build's)";
        return false;
    }
    uint16_t subsystem = Get16(stub, pe.optional + kOptSubsystem);
    if (subsystem != kSubsystemGui) {
        *error = subsystem == kSubsystemConsole
                     ? "is a console program; the launcher is a GUI program"
                     : "has subsystem " + std::to_string(subsystem) + "; the launcher is a GUI program";
        return false;
    }
    if (!ReadTree(stub, pe, &leaves, error)) {
        return false;
    }
    // A required launcher resource: a numeric type, the name it must carry (matched
    // case-insensitively), and its wording for the error.
    struct Wanted {
        uint32_t type;
        const char* name;
        const char* what;
    };
    const Wanted wanted[] = {{kTypeDialog, vel_format::kLauncherDialog, "the dialog"},
                             {kTypeBitmap, vel_format::kLauncherBitmap, "the bitmap"},
                             {kTypeGroupIcon, vel_format::kLauncherIconGroup, "the icon group"}};
    std::vector<std::string> missing;
    for (const Wanted& w : wanted) {
        bool found = false;
        for (const ResourceLeaf& leaf : leaves) {
            found = found || (!leaf.type.named && leaf.type.id == w.type && SameKeyFolded(leaf.name, w.name));
        }
        if (!found) {
            missing.push_back(std::string(w.what) + " \"" + w.name + "\"");
        }
    }
    if (!missing.empty()) {
        std::string list;
        for (size_t i = 0; i < missing.size(); ++i) {
            // Joins items as "a, b and c"; a single item gets no separator.
            list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        }
        *error = "is not a launcher: it lacks " + list;
        return false;
    }
    return true;
}

bool EmbedPayload(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& payload, std::vector<uint8_t>* out,
                  std::vector<std::string>* warnings, std::string* error, bool allowPe32Plus) {
    PeLayout pe;
    std::vector<ResourceLeaf> leaves;
    // The stub is parsed once; every later edit goes to the copy f, so offsets from pe stay valid
    // until bytes are cut or moved.
    if (!ParseLayout(stub, &pe, error) || !ReadTree(stub, pe, &leaves, error)) {
        return false;
    }
    if (pe.plus && !allowPe32Plus) {
        *error = "is a 64-bit (PE32+) program; setup programs are 32-bit PE32 programs";
        return false;
    }
    // Without a resource directory slot there is nowhere to point at the new section.
    if (pe.directoryCount <= kDirResource) {
        *error = "program has no resource directory slot";
        return false;
    }
    std::vector<uint8_t> f = stub;

    // The signature covers the old bytes; it is dropped so the result can be
    // signed again. Its table is left out below only when it ends the file
    // behind everything else; an entry pointing elsewhere cuts nothing.
    uint64_t certificateAt = UINT64_MAX;
    if (pe.directoryCount > kDirSecurity) {
        size_t dir = pe.DirectoryOffset(kDirSecurity);
        uint64_t at = Get32(f, dir);
        uint64_t size = Get32(f, dir + 4);
        if (at != 0 || size != 0) {
            warnings->push_back("signature removed (sign the setup program again)");
            // The table is cut only when it lies inside the file and nothing but up to 7 padding
            // bytes follows it. A 0x800-byte file with a table at 0x600 of size 0x1FC ends at
            // 0x7FC, which rounds up to 0x800, so it is cut.
            if (at + size <= f.size() && AlignUp(at + size, 8) >= f.size()) {
                certificateAt = at;
            }
            // The directory entry is cleared in every case, so the result claims no signature.
            Put32(f, dir, 0);
            Put32(f, dir + 4, 0);
        }
    }

    // An earlier payload is replaced, keeping its language.
    ResourceKey language;
    bool languageKept = false;
    std::vector<ResourceLeaf> kept;
    // Every payload leaf is dropped and the first one's language is kept for the new leaf; other
    // leaves pass through unchanged. With no earlier payload, the language keeps ResourceKey's
    // default.
    for (ResourceLeaf& leaf : leaves) {
        if (IsPayloadLeaf(leaf)) {
            if (!languageKept) {
                language = leaf.language;
                languageKept = true;
            }
        } else {
            kept.push_back(std::move(leaf));
        }
    }
    ResourceLeaf added;
    // The payload type is written as a name, widened unit by unit from the ASCII constant.
    added.type.named = true;
    for (const char* c = vel_format::kPayloadResourceType; *c != 0; ++c) {
        added.type.name.push_back(static_cast<char16_t>(*c));
    }
    added.name.id = vel_format::kPayloadResourceId;
    added.language = language;
    added.data = payload;
    kept.push_back(std::move(added));

    uint64_t rawEnd = 0;
    uint64_t virtualEnd = 0;
    // rawEnd is where the last section data in the file ends. virtualEnd is where the highest
    // section ends in memory, counting the larger of its virtual and raw sizes.
    for (const Section& s : pe.sections) {
        if (s.rawSize != 0) {
            rawEnd = std::max<uint64_t>(rawEnd, static_cast<uint64_t>(s.rawPointer) + s.rawSize);
        }
        virtualEnd = std::max<uint64_t>(virtualEnd, static_cast<uint64_t>(s.virtualAddress) +
                                                        std::max(s.virtualSize, s.rawSize));
    }

    // The old resource section is reused when it is the last section in the
    // file and in memory; otherwise a section is appended.
    uint32_t resourceRva = Get32(f, pe.DirectoryOffset(kDirResource));
    size_t slot = 0;
    bool reuse = false;
    uint32_t oldRaw = 0;
    uint64_t rva = 0;
    uint64_t rawAt = 0;
    if (!pe.sections.empty()) {
        const Section& last = pe.sections.back();
        // Only a section of resources alone: anything else in it would be lost.
        bool holdsResources = resourceRva == last.virtualAddress && std::memcmp(&f[last.headerOffset], ".rsrc\0", 6) == 0;
        uint64_t lastRawEnd = static_cast<uint64_t>(last.rawPointer) + last.rawSize;
        uint64_t lastVirtualEnd = static_cast<uint64_t>(last.virtualAddress) + std::max(last.virtualSize, last.rawSize);
        // Nothing else may lie behind its start, in the file or in memory.
        bool alone = last.rawPointer >= pe.sizeOfHeaders && last.rawPointer >= last.headerOffset + kSectionHeaderSize;
        for (size_t i = 0; i + 1 < pe.sections.size(); ++i) {
            const Section& s = pe.sections[i];
            alone = alone && (s.rawSize == 0 || uint64_t{s.rawPointer} + s.rawSize <= last.rawPointer) &&
                    uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize) <= last.virtualAddress;
        }
        // Reused only if it also ends the file data and the image. oldRaw later takes its old raw
        // size out of SizeOfInitializedData.
        if (holdsResources && alone && last.rawSize != 0 && lastRawEnd == rawEnd && lastVirtualEnd == virtualEnd) {
            reuse = true;
            slot = last.headerOffset;
            oldRaw = last.rawSize;
            rva = last.virtualAddress;
            rawAt = last.rawPointer;
        }
    }
    if (!reuse) {
        // A new header goes right after the last one. Its 40 bytes must lie in the headers before
        // the first section data and be all zero, and fewer than 96 sections may already exist.
        slot = pe.sectionTable + pe.sections.size() * kSectionHeaderSize;
        uint64_t firstRaw = pe.sizeOfHeaders;
        for (const Section& s : pe.sections) {
            if (s.rawSize != 0) {
                firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
            }
        }
        bool room = slot + kSectionHeaderSize <= firstRaw && slot + kSectionHeaderSize <= f.size() &&
                    pe.sections.size() < 96;
        for (size_t i = 0; room && i < kSectionHeaderSize; ++i) {
            room = f[slot + i] == 0;
        }
        if (!room) {
            *error = "no room for another section header in the program's headers";
            return false;
        }
        // Tools that look resources up by section name must find the new ones.
        for (const Section& s : pe.sections) {
            // An existing section named .rsrc is renamed, so only the new section carries that
            // name.
            if (std::memcmp(&f[s.headerOffset], ".rsrc\0\0\0", 8) == 0) {
                std::memcpy(&f[s.headerOffset], ".oldrsrc", 8);
            }
        }
        // For example, sections ending at 0x5123 in memory with 0x1000 alignment put the new
        // section at 0x6000.
        rva = AlignUp(std::max<uint64_t>(virtualEnd, pe.sizeOfHeaders), pe.sectionAlignment);
        // Right behind the sections, as a linker lays them out.
        rawAt = AlignUp(std::max<uint64_t>(rawEnd, pe.sizeOfHeaders), pe.fileAlignment);
    }
    if (rva > INT32_MAX) {
        *error = "program's image is too large";
        return false;
    }

    std::vector<uint8_t> section;
    if (!BuildSection(kept, static_cast<uint32_t>(rva), &section, error)) {
        return false;
    }
    // The raw size is rounded to the file alignment and the image size to the section alignment;
    // the header's virtual size keeps the unrounded section size.
    uint64_t rawSize = AlignUp(section.size(), pe.fileAlignment);
    uint64_t imageSize = AlignUp(rva + section.size(), pe.sectionAlignment);
    if (rawAt + rawSize > UINT32_MAX || imageSize > INT32_MAX) {
        *error = "setup program would be larger than a 32-bit program allows";
        return false;
    }
    // Bytes behind the sections (a symbol table, say) follow the new section.
    uint64_t overlayStart = reuse ? rawEnd : std::max<uint64_t>(rawEnd, pe.sizeOfHeaders);
    // A signature table that is being cut ends the kept overlay at its start, so the table is not
    // carried along.
    uint64_t programEnd = certificateAt >= overlayStart && certificateAt < f.size() ? certificateAt : f.size();
    std::vector<uint8_t> overlay;
    if (programEnd > overlayStart) {
        overlay.assign(f.begin() + static_cast<std::ptrdiff_t>(overlayStart),
                       f.begin() + static_cast<std::ptrdiff_t>(programEnd));
        // A COFF symbol table inside the overlay has its pointer moved by the same distance as the
        // overlay.
        uint32_t symbols = Get32(f, pe.coffHeader + kCoffPointerToSymbolTable);
        if (symbols >= overlayStart && symbols < programEnd) {
            Put32(f, pe.coffHeader + kCoffPointerToSymbolTable,
                  static_cast<uint32_t>(symbols - overlayStart + rawAt + rawSize));
        }
    }
    if (rawAt + rawSize + overlay.size() > UINT32_MAX) {
        *error = "setup program would be larger than a 32-bit program allows";
        return false;
    }
    // Truncates at rawAt or at the overlay start, whichever comes first, then zero-pads up to
    // rawAt; when reusing, this drops the old resource bytes.
    f.resize(static_cast<size_t>(std::min(rawAt, overlayStart)));
    f.resize(static_cast<size_t>(rawAt), 0);
    f.insert(f.end(), section.begin(), section.end());
    // Pads the section to its raw size before the overlay is appended.
    f.resize(static_cast<size_t>(rawAt + rawSize), 0);
    f.insert(f.end(), overlay.begin(), overlay.end());

    static const char kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::memcpy(&f[slot], kName, 8);
    Put32(f, slot + 8, static_cast<uint32_t>(section.size()));
    Put32(f, slot + 12, static_cast<uint32_t>(rva));
    Put32(f, slot + 16, static_cast<uint32_t>(rawSize));
    Put32(f, slot + 20, static_cast<uint32_t>(rawAt));
    // The relocation and line-number pointers and counts are all zero.
    std::memset(&f[slot + 24], 0, 12);
    Put32(f, slot + 36, kSectionInitializedData | kSectionMemRead);
    if (!reuse) {
        // Only a new section raises the section count.
        Put16(f, pe.numberOfSectionsOffset, static_cast<uint32_t>(pe.sections.size() + 1));
    }
    uint32_t initialized = Get32(f, pe.optional + kOptSizeOfInitializedData);
    // Swaps the reused section's old raw size for the new one; for a new section oldRaw is 0, so
    // the new raw size is simply added.
    Put32(f, pe.optional + kOptSizeOfInitializedData, initialized - oldRaw + static_cast<uint32_t>(rawSize));
    Put32(f, pe.optional + kOptSizeOfImage, static_cast<uint32_t>(imageSize));
    Put32(f, pe.DirectoryOffset(kDirResource), static_cast<uint32_t>(rva));
    Put32(f, pe.DirectoryOffset(kDirResource) + 4, static_cast<uint32_t>(section.size()));
    // Computed last, over the finished bytes, with its own field counted as zero.
    Put32(f, pe.optional + kOptCheckSum, PeChecksum(f, pe.optional + kOptCheckSum));
    *out = std::move(f);
    return true;
}

} // namespace velpack
