// Any bytes as the .ico file of --icon: reading it must never read out of
// bounds, and an accepted file must become an icon group that names each of
// its images, with the same bytes.
#include "tools/velpack/pe/icon_file.h"
#include "tools/velpack/pe/resource_types.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    std::vector<velpack::IconImage> images;
    std::string error;
    if (!velpack::ReadIcoFile(file, &images, &error)) {
        return 0;
    }
    if (images.empty()) {
        std::abort();
    }
    std::vector<velpack::ResourceLeaf> leaves;
    if (!velpack::ReplaceIconGroup(images, &leaves, &error) || leaves.size() != images.size() + 1) {
        std::abort();
    }
    const std::vector<uint8_t>& group = leaves.back().data;
    if (leaves.back().type.id != velpack::kTypeGroupIcon || group.size() != 6 + 14 * images.size()) {
        std::abort();
    }
    for (size_t i = 0; i < images.size(); ++i) {
        uint32_t id = group[6 + 14 * i + 12] | static_cast<uint32_t>(group[6 + 14 * i + 13]) << 8;
        if (leaves[i].type.id != velpack::kTypeIcon || leaves[i].name.id != id || leaves[i].data != images[i].data) {
            std::abort();
        }
    }
    return 0;
}
