/*
 * Reads a PE program's resource section into a flat list of leaves, each with its type, name and
 * language keys, code page and where its data lies, and lays such a list back out as the bytes of
 * a new resource section. ReadTree walks the three-level directory tree with TreeReader, which
 * checks every directory, name and data entry against the file and against budgets drawn from the
 * section's size. LayOutSection groups leaves by type, name and language into sorted maps and
 * writes directories, data entries and names breadth first, recording where each leaf's data goes
 * without copying it. The payload helpers find, locate or replace leaves that IsPayloadLeaf
 * accepts.
 */
#include "tools/velpack/pe/resource_tree.h"

#include "archive/format.h"
#include "tools/velpack/io/file_window.h"
#include "tools/velpack/pe/pe_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

namespace velpack {
namespace {

// Set in an entry's name field, it marks a name offset; set in its target, a subdirectory offset.
constexpr uint32_t kHighBit = 0x80000000u;
// Bounds that keep a hostile resource tree from costing more than the file.
constexpr size_t kMaxLeaves = 65536;
// Resource directory: a 16-byte header whose last two 16-bit fields count the
// named and the id entries, then 8-byte entries; data entries are 16 bytes.
constexpr size_t kDirectoryHeaderSize = 16;
// Offsets within a directory's 16-byte header of its named and id entry counts.
constexpr size_t kDirectoryNamedCount = 12;
constexpr size_t kDirectoryIdCount = 14;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
// A name: its 16-bit length, then its UTF-16 code units.
constexpr size_t kNameLengthSize = 2;

// Directories may be shared, so that a few bytes stand for a tree of any
// size: what the reader visits is counted against what the tree's section
// could hold were nothing shared, 8 bytes for each entry, 24 for each leaf
// (its entry and its data entry), a name's bytes for each name read. A sound
// tree shares nothing and stays within these; one past them is refused
// before it costs more than its section.
template <typename File> class TreeReader {
  public:
    // base is the resource directory's RVA; every offset inside the tree is relative to it.
    TreeReader(const File& f, const PeImage& pe, uint32_t base) : f_(f), pe_(pe), base_(base) {}

    // Sets all budgets once before the walk: data bytes may total at most the file size, and
    // entries, leaves and name bytes at most what the section holding the root could hold, e.g.
    // 0x1000 bytes allow 512 entries, 170 leaves and 4096 name bytes.
    bool Read(std::vector<ResourceLeaf>* leaves, std::string* error) {
        budget_ = f_.size();
        const uint64_t room = SectionBytesAt(f_, pe_, base_);
        entriesLeft_ = room / kDirectoryEntrySize;
        leavesLeft_ = std::min<uint64_t>(kMaxLeaves, room / (kDirectoryEntrySize + kDataEntrySize));
        nameBytesLeft_ = room;
        // The root is level 0 at relative offset 0, with an empty path.
        return Directory(0, 0, ResourceLeaf(), leaves, error);
    }

  private:
    struct Entry {
        uint32_t nameField;
        uint32_t target;
    };

    // The sum is taken in 64 bits, so an offset that would carry past 32 bits is refused instead
    // of wrapped.
    bool At(uint32_t relative, uint64_t length, uint64_t* offset) const {
        uint64_t rva = static_cast<uint64_t>(base_) + relative;
        return rva <= UINT32_MAX && RvaToOffset(f_, pe_, static_cast<uint32_t>(rva), length, offset);
    }

    // Each name is read once, however many entries point at it; the copies
    // in the leaves share its text.
    bool Key(uint32_t field, ResourceKey* key, std::string* error) {
        // Without the high bit the field is the id itself.
        if ((field & kHighBit) == 0) {
            key->named = false;
            key->id = field;
            return true;
        }
        const uint32_t relative = field & ~kHighBit;
        auto known = names_.find(relative);
        // Names are cached by offset, so a name shared by many entries is charged to the budget
        // once.
        if (known == names_.end()) {
            ByteCursor<File> in(f_);
            uint64_t at;
            uint64_t chars;
            uint16_t count = 0;
            // The count is read only after its two bytes are found in the file, and the text must
            // then lie in one section's file bytes; the comma expression lets the read sit inside
            // the chain.
            bool inside = At(relative, kNameLengthSize, &at) && ((count = in.U16(at)), true) &&
                          At(relative + kNameLengthSize, 2u * count, &chars);
            if (!inside) {
                *error = "resource name lies outside the file";
                return false;
            }
            // A name costs its 2-byte length plus 2 bytes per code unit, e.g. 5 units cost 12
            // bytes.
            const uint64_t bytes = kNameLengthSize + 2u * count;
            if (bytes > nameBytesLeft_) {
                *error = "resource names take more bytes than their section holds";
                return false;
            }
            nameBytesLeft_ -= bytes;
            std::u16string text(count, u'\0');
            for (uint16_t i = 0; i < count; ++i) {
                text[i] = static_cast<char16_t>(in.U16(chars + 2u * i));
            }
            if (!in.Ok()) {
                *error = "resource name lies outside the file";
                return false;
            }
            known = names_.emplace(relative, ResourceName(std::move(text))).first;
        }
        key->named = true;
        key->name = known->second;
        return true;
    }

    // Reads one directory at level 0 (types), 1 (names) or 2 (languages) and appends a leaf for
    // each data entry below it in entry order; path carries the keys the levels above set.
    bool Directory(uint32_t relative, int level, const ResourceLeaf& path, std::vector<ResourceLeaf>* leaves,
                   std::string* error) {
        ByteCursor<File> in(f_);
        uint64_t at;
        if (!At(relative, kDirectoryHeaderSize, &at)) {
            *error = "resource directory lies outside the file";
            return false;
        }
        // Named and id entries are read as one run; the sum is at most 131070, so it fits in 32
        // bits.
        uint32_t count = static_cast<uint32_t>(in.U16(at + kDirectoryNamedCount)) + in.U16(at + kDirectoryIdCount);
        uint64_t entriesAt;
        if (!At(relative + kDirectoryHeaderSize, static_cast<uint64_t>(kDirectoryEntrySize) * count, &entriesAt)) {
            *error = "resource directory entries lie outside the file";
            return false;
        }
        // Entries are charged each time a directory is read, so a directory reached through
        // several entries is charged each time, which bounds a shared tree.
        if (count > entriesLeft_) {
            *error = "resource tree has more entries than its section holds";
            return false;
        }
        entriesLeft_ -= count;
        // Read in one pass, so that going down does not come back for them.
        std::vector<Entry> entries(count);
        for (uint32_t i = 0; i < count; ++i) {
            entries[i].nameField = in.U32(entriesAt + kDirectoryEntrySize * i);
            entries[i].target = in.U32(entriesAt + kDirectoryEntrySize * i + 4);
        }
        for (const Entry& e : entries) {
            ResourceLeaf leaf = path;
            ResourceKey* key = level == 0 ? &leaf.type : level == 1 ? &leaf.name : &leaf.language;
            if (!Key(e.nameField, key, error)) {
                return false;
            }
            bool subdirectory = (e.target & kHighBit) != 0;
            // Levels 0 and 1 must point to subdirectories and level 2 to data, so the tree is
            // exactly three deep and the recursion never goes deeper.
            if (subdirectory != (level < 2)) {
                *error = "resource tree is not three levels deep";
                return false;
            }
            if (subdirectory) {
                if (!Directory(e.target & ~kHighBit, level + 1, leaf, leaves, error)) {
                    return false;
                }
                continue;
            }
            uint64_t entry;
            if (!At(e.target, kDataEntrySize, &entry)) {
                *error = "resource data entry lies outside the file";
                return false;
            }
            // A data entry holds the data's RVA, size and code page; its last 4 bytes are not
            // read.
            uint32_t dataRva = in.U32(entry);
            uint32_t size = in.U32(entry + 4);
            leaf.codePage = in.U32(entry + 8);
            uint64_t data;
            // The data must lie wholly in one section's bytes present in the file.
            if (!RvaToOffset(f_, pe_, dataRva, size, &data)) {
                *error = "resource data lies outside the file";
                return false;
            }
            // When the fixed cap of 65536 leaves, not the section's room, ran out, the message
            // calls the tree larger than the file.
            if (leavesLeft_ == 0) {
                *error = leaves->size() >= kMaxLeaves ? "resource tree is larger than the file"
                                                      : "resource tree has more leaves than its section holds";
                return false;
            }
            // Data sizes are charged against the file size, so data entries reached many times
            // cannot claim more bytes in all than the file has.
            if (size > budget_) {
                *error = "resource tree is larger than the file";
                return false;
            }
            --leavesLeft_;
            budget_ -= size;
            leaf.fileOffset = data;
            leaf.fileSize = size;
            // Bytes in memory are copied; a file's stay where they are.
            if constexpr (std::is_same_v<File, std::vector<uint8_t>>) {
                leaf.data.assign(f_.begin() + static_cast<std::ptrdiff_t>(data),
                                 f_.begin() + static_cast<std::ptrdiff_t>(data + size));
            }
            leaves->push_back(std::move(leaf));
        }
        return true;
    }

    const File& f_;
    const PeImage& pe_;
    uint32_t base_;
    uint64_t budget_ = 0;
    uint64_t entriesLeft_ = 0;
    uint64_t leavesLeft_ = 0;
    uint64_t nameBytesLeft_ = 0;
    std::map<uint32_t, ResourceName> names_;
};

// Directory order: named entries by their UTF-16 code units, then ids.
struct KeyLess {
    bool operator()(const ResourceKey& a, const ResourceKey& b) const {
        if (a.named != b.named) {
            // Here a named key sorts before an id key.
            return a.named;
        }
        return a.named ? a.name < b.name : a.id < b.id;
    }
};

using LanguageMap = std::map<ResourceKey, const ResourceLeaf*, KeyLess>;
using NameMap = std::map<ResourceKey, LanguageMap, KeyLess>;
using TypeMap = std::map<ResourceKey, NameMap, KeyLess>;

// The payload's data may be yet to come: it takes payloadSize bytes.
uint64_t LeafSize(const ResourceLeaf& leaf, uint64_t payloadSize) {
    // Other leaves count their data in memory, so a leaf read from a FileWindow counts as empty.
    return IsPayloadLeaf(leaf) ? payloadSize : leaf.data.size();
}

} // namespace

// Clears leaves first, so an image with no resource directory, or one whose RVA and size are both
// 0, gives an empty list and true.
template <typename File>
bool ReadTree(const File& f, const PeImage& pe, std::vector<ResourceLeaf>* leaves, std::string* error) {
    leaves->clear();
    if (!pe.HasDirectory(kDirResource)) {
        return true;
    }
    const DataDirectory& resources = pe.directories[kDirResource];
    if (resources.rva == 0 && resources.size == 0) {
        return true;
    }
    TreeReader<File> reader(f, pe, resources.rva);
    return reader.Read(leaves, error);
}

// Only the in-memory form is instantiated explicitly; FindPayloadLeaf below instantiates the
// FileWindow form in this file.
template bool ReadTree(const std::vector<uint8_t>& f, const PeImage& pe, std::vector<ResourceLeaf>* leaves,
                       std::string* error);

namespace {

// The payload's leaf (its data in memory only when the file is).
template <typename File> bool FindPayloadLeaf(const File& file, ResourceLeaf* payload, std::string* error) {
    // The first payload leaf in tree order is taken; any later one is ignored.
    PeImage pe;
    std::vector<ResourceLeaf> leaves;
    if (!ReadPeImage(file, &pe, error) || !ReadTree(file, pe, &leaves, error)) {
        return false;
    }
    for (ResourceLeaf& leaf : leaves) {
        if (IsPayloadLeaf(leaf)) {
            *payload = std::move(leaf);
            return true;
        }
    }
    *error = std::string("program carries no ") + vel_format::kPayloadResourceType + " resource";
    return false;
}

} // namespace

// The type is compared case-folded against the payload type, and the name must be the payload's
// id, not a string.
bool IsPayloadLeaf(const ResourceLeaf& leaf) {
    return SameKeyFolded(leaf.type, vel_format::kPayloadResourceType) && !leaf.name.named &&
           leaf.name.id == static_cast<uint32_t>(vel_format::kPayloadResourceId);
}

// Sizes the whole section first, then writes its head: directories from offset 0, data entries
// after them, names after those, then leaf data from an 8-aligned offset.
bool LayOutSection(const std::vector<ResourceLeaf>& leaves, uint32_t rva, uint64_t payloadSize, SectionLayout* out,
                   std::string* error) {
    TypeMap tree;
    for (const ResourceLeaf& leaf : leaves) {
        tree[leaf.type][leaf.name][leaf.language] = &leaf;
    }
    // Each directory is a 16-byte header plus 8 bytes per entry: one type with one name in two
    // languages gives root 24, type directory 24 and language directory 32, so directories = 80
    // and the data entries start there.
    uint64_t directories = 16 + 8 * tree.size();
    uint64_t leafCount = 0;
    uint64_t strings = 0;
    for (const auto& [type, names] : tree) {
        directories += 16 + 8 * names.size();
        // Each occurrence of a named key is written as its own string: 2 bytes of length plus 2
        // per code unit.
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
    // Names may end on any even offset, so leaf data starts at the next multiple of 8: 80 + 32 +
    // 12 = 124 rounds to 128.
    uint64_t dataAt = AlignUp(stringsAt + strings, 8);
    uint64_t total = dataAt;
    for (const ResourceLeaf& leaf : leaves) {
        // Each leaf's data is padded to 8, so leaves of 5 and 3 bytes starting at 128 end at 136
        // and 144.
        total = AlignUp(total + LeafSize(leaf, payloadSize), 8);
    }
    // The section's end, counted from its RVA, must stay within INT32_MAX before the 32-bit fields
    // below are written.
    if (total + rva > INT32_MAX) {
        *error = "resources would not fit in a 32-bit program";
        return false;
    }
    out->size = total;
    out->data.clear();
    // head holds everything before the leaf data, zero-filled; for the data only offsets and leaf
    // pointers are recorded.
    std::vector<uint8_t>& b = out->head;
    b.assign(static_cast<size_t>(dataAt), 0);

    size_t nextDirectory = 0;
    size_t nextEntry = static_cast<size_t>(entriesAt);
    size_t nextString = static_cast<size_t>(stringsAt);
    uint64_t nextData = dataAt;
    // A named key's string goes at the next string slot and its offset is returned with the high
    // bit set; an id is returned as is.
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
    // Only the two counts are written; the other 12 header bytes stay zero.
    auto header = [&](size_t at, size_t named, size_t total) {
        Put16(b, at + kDirectoryNamedCount, static_cast<uint32_t>(named));
        Put16(b, at + kDirectoryIdCount, static_cast<uint32_t>(total - named));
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
    // Directory offsets are handed out in the same breadth-first order and sizes as the sizing
    // pass, so they end at entriesAt.
    nextDirectory += 16 + 8 * tree.size();
    header(root, countNamed(tree), tree.size());
    std::vector<std::pair<size_t, const NameMap*>> typeDirs;
    size_t slot = root + 16;
    for (const auto& [type, names] : tree) {
        Put32(b, slot, keyField(type));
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
            // Language entries point to data entries without the high bit; each data entry holds
            // the leaf's absolute RVA, size and code page.
            Put32(b, slot + 4, static_cast<uint32_t>(nextEntry));
            Put32(b, nextEntry, rva + static_cast<uint32_t>(nextData));
            const uint64_t size = LeafSize(*leaf, payloadSize);
            Put32(b, nextEntry + 4, static_cast<uint32_t>(size));
            Put32(b, nextEntry + 8, leaf->codePage);
            // Leaves are recorded in sorted tree order, not input order, with offsets relative to
            // the section start.
            out->data.push_back({nextData, leaf});
            nextData = AlignUp(nextData + size, 8);
            nextEntry += 16;
            slot += 8;
        }
    }
    return true;
}

// A name with no text gives a shared empty string, so a reference can always be returned.
const std::u16string& ResourceName::Text() const {
    static const std::u16string empty;
    return text_ != nullptr ? *text_ : empty;
}

// Only ASCII lowercase letters in the key are raised to upper case, then compared unit by unit
// with name as given: key "data" equals "DATA" but not "Data".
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

// Checks only the first two bytes, unlike ReadPeImage's full header checks.
bool LooksLikeProgram(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

bool ReadResources(const std::vector<uint8_t>& file, std::vector<ResourceLeaf>* leaves, std::string* error) {
    PeImage pe;
    return ReadPeImage(file, &pe, error) && ReadTree(file, pe, leaves, error);
}

// Bytes in memory give the leaf its own copy of the data, which is moved out here.
bool FindPayload(const std::vector<uint8_t>& file, std::vector<uint8_t>* payload, std::string* error) {
    ResourceLeaf leaf;
    if (!FindPayloadLeaf(file, &leaf, error)) {
        return false;
    }
    *payload = std::move(leaf.data);
    return true;
}

// A FileWindow leaf carries no bytes, only where its data lies in the file.
bool LocatePayload(const FileWindow& file, uint64_t* offset, uint64_t* size, std::string* error) {
    ResourceLeaf leaf;
    if (!FindPayloadLeaf(file, &leaf, error)) {
        return false;
    }
    *offset = leaf.fileOffset;
    *size = leaf.fileSize;
    return true;
}

// Drops every payload leaf and appends one new leaf at the end, with the language of the first one
// dropped, or a default-constructed key when there was none; the other leaves keep their order.
std::vector<ResourceLeaf> WithPayload(std::vector<ResourceLeaf> leaves, const std::vector<uint8_t>& payload) {
    ResourceKey language;
    bool languageKept = false;
    std::vector<ResourceLeaf> kept;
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
    added.type.named = true;
    added.type.name = std::u16string(vel_format::kPayloadResourceType,
                                     vel_format::kPayloadResourceType + std::strlen(vel_format::kPayloadResourceType));
    // The new leaf carries the payload type's text and its id, so IsPayloadLeaf accepts it.
    added.name.id = vel_format::kPayloadResourceId;
    added.language = language;
    added.data = payload;
    kept.push_back(std::move(added));
    return kept;
}

} // namespace velpack
