/*
 * Reads an .ico file into its images and writes them into a resource list as the launcher's icon
 * group. ReadIcoFile checks the 6-byte header, the 16-byte directory entries and each image's
 * bounds and kind, and copies each image's bytes into an IconImage together with its directory
 * fields. ReplaceIconGroup removes every group leaf named kLauncherIconGroup and the icon images
 * those groups named. It gives the new images the lowest free 16-bit ids and appends one icon leaf
 * per image, plus a group leaf whose 14-byte entries carry those ids in place of file offsets. The
 * language of the first old group found is used for all new leaves.
 */
#include "tools/velpack/pe/icon_file.h"

#include "resources/resource_ids.h"
#include "tools/velpack/pe/pe_image.h"
#include "tools/velpack/pe/resource_types.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace velpack {
namespace {

// The icon file and the icon group resource share their 6-byte header
// (reserved 0, type 1, count); the file's 16-byte entries end in the image's
// size and offset, the group's 14-byte entries in its size and its id.
constexpr size_t kHeaderSize = 6;
// The type field tells an icon file (1) from a cursor file (2), which shares its layout.
constexpr uint16_t kTypeIconFile = 1;
constexpr uint16_t kTypeCursorFile = 2;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kEntrySize = 8; // offset of the image's size in both entries
// Both entries keep the image's reference at byte 12: a 32-bit offset in the file, a 16-bit id in
// the group.
constexpr size_t kFileEntryOffset = 12;
constexpr size_t kGroupEntryId = 12;
// An image is a PNG file or a bitmap starting with its 40-byte info header.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kBitmapInfoHeaderSize = 40;

// Images are numbered from 1 in messages: index 0 reads "image 1".
std::string ImageText(size_t index) {
    return "image " + std::to_string(index + 1);
}

// A PNG is known by its 8-byte signature; otherwise the first 32-bit value must be 40. Data
// shorter than 4 bytes fails the cursor's Ok check and is refused.
bool ImageKindKnown(const std::vector<uint8_t>& data) {
    if (data.size() >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + 8, data.begin())) {
        return true;
    }
    ByteCursor in(data);
    return in.U32(0) == kBitmapInfoHeaderSize && in.Ok();
}

// The image ids a group resource names (its bounded part: a group cut short
// names only its whole entries).
std::set<uint32_t> GroupIds(const std::vector<uint8_t>& group) {
    std::set<uint32_t> ids;
    ByteCursor in(group);
    // The loop stops at the first read the cursor cannot make. Example: a group of 6 + 14*2 + 5 =
    // 39 bytes claiming 3 images yields 2 ids, because the third id would lie at bytes 46..47.
    uint16_t count = in.U16(4);
    for (size_t i = 0; in.Ok() && i < count; ++i) {
        uint16_t id = in.U16(kHeaderSize + kGroupEntrySize * i + kGroupEntryId);
        if (in.Ok()) {
            ids.insert(id);
        }
    }
    return ids;
}

} // namespace

bool ReadIcoFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* error) {
    // images is cleared first; on failure it holds the images read before the bad one.
    images->clear();
    ByteCursor in(file);
    if (!in.Has(0, kHeaderSize)) {
        *error = "not an icon file: " + std::to_string(file.size()) + " bytes are too short for its 6-byte header";
        return false;
    }
    uint16_t reserved = in.U16(0);
    uint16_t type = in.U16(2);
    uint16_t count = in.U16(4);
    // A cursor file gets its own message, since only its type field differs.
    if (reserved != 0 || type != kTypeIconFile) {
        *error = type == kTypeCursorFile && reserved == 0 ? "is a cursor file, not an icon file"
                                                          : "not an icon file: its header is not that of an .ico";
        return false;
    }
    if (count == 0) {
        *error = "icon file holds no image";
        return false;
    }
    // Example: 2 images give a directory ending at 6 + 16*2 = 38; no image may start before it.
    const uint64_t directoryEnd = kHeaderSize + uint64_t{kFileEntrySize} * count;
    if (!in.Has(0, directoryEnd)) {
        *error = "icon file's directory of " + std::to_string(count) + " images runs past its end (" +
                 std::to_string(file.size()) + " bytes)";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kHeaderSize + kFileEntrySize * i;
        IconImage image;
        image.width = file[entry];
        image.height = file[entry + 1];
        image.colorCount = file[entry + 2];
        image.planes = in.U16(entry + 4);
        image.bitCount = in.U16(entry + 6);
        uint32_t size = in.U32(entry + kEntrySize);
        uint32_t offset = in.U32(entry + kFileEntryOffset);
        // A size of 0 would make an empty image, so it is refused before the bounds check.
        if (size == 0) {
            *error = ImageText(i) + " of the icon file is empty";
            return false;
        }
        // Has checks that size bytes starting at offset lie inside the file.
        if (!in.Has(offset, size)) {
            *error = ImageText(i) + " of the icon file (" + std::to_string(size) + " bytes at offset " +
                     std::to_string(offset) + ") runs past its end (" + std::to_string(file.size()) + " bytes)";
            return false;
        }
        if (offset < directoryEnd) {
            *error = ImageText(i) + " of the icon file lies inside its directory";
            return false;
        }
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        if (!ImageKindKnown(image.data)) {
            *error = ImageText(i) + " of the icon file is neither a PNG nor a bitmap";
            return false;
        }
        images->push_back(std::move(image));
    }
    return true;
}

bool ReplaceIconGroup(const std::vector<IconImage>& images, std::vector<ResourceLeaf>* leaves, std::string* error) {
    const char* group = kLauncherIconGroup;
    std::set<uint32_t> dropped;
    ResourceKey language;
    // With no old group found, language stays default-constructed and the new leaves get that.
    bool found = false;
    // Every old group leaf of this name, in any language, adds its ids to dropped; only the first
    // one found sets the language.
    for (const ResourceLeaf& leaf : *leaves) {
        if (!leaf.type.named && leaf.type.id == kTypeGroupIcon && SameKeyFolded(leaf.name, group)) {
            std::set<uint32_t> ids = GroupIds(leaf.data);
            dropped.insert(ids.begin(), ids.end());
            if (!found) {
                language = leaf.language;
                found = true;
            }
        }
    }
    // Removes every leaf of the old group and every numeric-id icon leaf that any of those groups
    // named.
    auto isOld = [&](const ResourceLeaf& leaf) {
        bool oldGroup = !leaf.type.named && leaf.type.id == kTypeGroupIcon && SameKeyFolded(leaf.name, group);
        bool oldImage =
            !leaf.type.named && leaf.type.id == kTypeIcon && !leaf.name.named && dropped.count(leaf.name.id) != 0;
        return oldGroup || oldImage;
    };
    leaves->erase(std::remove_if(leaves->begin(), leaves->end(), isOld), leaves->end());
    std::set<uint32_t> taken;
    // Ids are gathered after the removal, so ids the old group freed can be given out again.
    for (const ResourceLeaf& leaf : *leaves) {
        if (!leaf.type.named && leaf.type.id == kTypeIcon && !leaf.name.named) {
            taken.insert(leaf.name.id);
        }
    }
    // The group names its images by 16-bit ids: the lowest free ones.
    std::vector<uint8_t> groupData(kHeaderSize + kGroupEntrySize * images.size(), 0);
    Put16(groupData, 2, kTypeIconFile);
    Put16(groupData, 4, static_cast<uint32_t>(images.size()));
    // Example: taken {1, 2, 5} and three images give the ids 3, 4 and 6.
    uint32_t next = 1;
    for (size_t i = 0; i < images.size(); ++i) {
        while (taken.count(next) != 0) {
            ++next;
        }
        // Group entries hold 16-bit ids, so an id past 65535 cannot be named.
        if (next > UINT16_MAX) {
            *error = "no free icon image id left for the icon";
            return false;
        }
        const IconImage& image = images[i];
        const size_t entry = kHeaderSize + kGroupEntrySize * i;
        groupData[entry] = image.width;
        groupData[entry + 1] = image.height;
        groupData[entry + 2] = image.colorCount;
        Put16(groupData, entry + 4, image.planes);
        Put16(groupData, entry + 6, image.bitCount);
        // The group entry stores the image's size like the file entry, but an id instead of an
        // offset.
        Put32(groupData, entry + kEntrySize, static_cast<uint32_t>(image.data.size()));
        Put16(groupData, entry + kGroupEntryId, next);
        ResourceLeaf leaf;
        leaf.type.id = kTypeIcon;
        leaf.name.id = next;
        leaf.language = language;
        leaf.data = image.data;
        leaves->push_back(std::move(leaf));
        ++next;
    }
    ResourceLeaf groupLeaf;
    groupLeaf.type.id = kTypeGroupIcon;
    groupLeaf.name.named = true;
    // Each char of the group name is widened on its own to a UTF-16 code unit.
    groupLeaf.name.name = std::u16string(group, group + std::strlen(group));
    groupLeaf.language = language;
    groupLeaf.data = std::move(groupData);
    // New image leaves, then the group leaf, go after the remaining original leaves.
    leaves->push_back(std::move(groupLeaf));
    return true;
}

} // namespace velpack
