// The payload's naming conventions, which the launcher acts on and the packer
// checks before a setup ships: the pre-installation program, the installation
// description and its "Install=" value.
#pragma once
#include <cstdint>

// The program the launcher starts once the payload is written.
inline constexpr char kInstallProgramName[] = "install.exe";
// How the pre-installation program's name begins.
inline constexpr char kPreInstallPrefix[] = "AutoInst_";

// kPreInstallPrefix (exact) at the start and ".exe" (folded) anywhere.
int IsPreInstallName(const char* name);
// ".zep" (folded) anywhere.
int IsDescriptionName(const char* name);

// The bytes behind the first "Install=" (folded) within the first dataSize
// bytes of data, up to the first byte below 32 or the data's end, cut to
// capacity - 1. Returns the characters stored (0: missing or empty value).
int ReadInstallValue(const unsigned char* data, int32_t dataSize, char* value, int capacity);
