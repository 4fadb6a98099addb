// The setup program's version information: the RT_VERSION resource
// (VS_VERSIONINFO) that Explorer's "Details" tab shows, made from velpack's
// options.
#pragma once
#include "tools/velpack/pe/resource_tree.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velpack {

using VersionNumbers = std::array<uint16_t, 4>;

struct VersionInfo {
    VersionNumbers fileVersion{};
    VersionNumbers productVersion{};
    // Key and value, UTF-8, in the order given.
    std::vector<std::pair<std::string, std::string>> strings;
};

// "A.B.C.D" (one to four numbers of 0 to 65535; missing ones are 0); false
// when malformed.
bool ParseVersionNumbers(const std::string& text, VersionNumbers* numbers);

// The version information of the options: each "KEY=VALUE" of --version-info,
// and --file-version / --product-version when given (nullptr otherwise). The
// product version defaults to the file version; the "FileVersion" and
// "ProductVersion" texts to the numbers given. False with the reason for a
// usage error.
bool MakeVersionInfo(const std::vector<std::string>& keyValues, const std::string* fileVersion,
                     const std::string* productVersion, VersionInfo* info, std::string* error);

// The VS_VERSIONINFO bytes: the fixed file info, a StringFileInfo table for
// English (US) in Unicode, VarFileInfo\Translation. False when it would
// exceed the structure's 16-bit lengths.
bool BuildVersionResource(const VersionInfo& info, std::vector<uint8_t>* data, std::string* error);

// data as the program's only RT_VERSION resource (id 1, English (US)).
void SetVersionResource(std::vector<uint8_t> data, std::vector<ResourceLeaf>* leaves);

} // namespace velpack
