// A Windows icon file (.ico) read as the setup program's icon: its images
// become the icon group "G_ICON" and the icon images that group names.
#pragma once
#include "tools/velpack/pe/resource_tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

// One image of an .ico file: its directory entry's fields and its bytes (a
// bitmap or a PNG).
struct IconImage {
    uint8_t width = 0; // 0 stands for 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;
};

// The images of an .ico file; false with what is wrong (header, count, an
// image's offset or size past the end, no image at all).
bool ReadIcoFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* error);

// The icon group "G_ICON" and the icon images it names replaced by images,
// in the group's language; other icon images keep their ids.
bool ReplaceIconGroup(const std::vector<IconImage>& images, std::vector<ResourceLeaf>* leaves, std::string* error);

} // namespace velpack
