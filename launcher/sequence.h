// Decisions of the installation sequence that need no window: what the
// payload's entry names mean, the "Install=" value, "auto=1", entry names
// that may be written, and the texts handed to the started programs.
#pragma once
#include <cstdint>

class CtArchive;

// Capacities of the sequence's texts (terminator included).
constexpr int kCommandLineCapacity = 512;
constexpr int kInstallValueCapacity = 128;
constexpr int kPreInstallNameCapacity = 128;
constexpr int kFolderCapacity = 256;
constexpr int kProgramPathCapacity = 256;
// Room for the folder, "\install.exe", a blank and the whole command line:
// the command line reaches install.exe whole or not at all.
constexpr int kInstallCommandCapacity = kFolderCapacity + 16 + kCommandLineCapacity;
constexpr int kConfirmTextCapacity = 512;

// "AutoInst_" (exact) at the start and ".exe" (folded) anywhere.
int IsPreInstallName(const char* name);
// ".zep" (folded) anywhere.
int IsDescriptionName(const char* name);

// The bytes behind the first "Install=" (folded) within the first dataSize
// bytes of data, up to the first byte below 32 or the data's end, cut to
// capacity - 1. Returns the characters stored (0: missing or empty value).
int ReadInstallValue(const unsigned char* data, int32_t dataSize, char* value, int capacity);

// Walks the payload: the last pre-installation program's name and the first
// non-empty "Install=" value of an installation description. A description
// whose data cannot be held in memory is skipped. Returns the entries seen.
int ScanPayload(const CtArchive& archive, char* preInstallName, char* installValue);

// "auto=1" (exact) within the first 255 characters of the command line.
int AutoConfirms(const char* commandLine);

// 1 when the entry name may be written as a file of the temporary folder: not
// empty, not "." or "..", and free of "\", "/" and ":" (so it can neither
// leave the folder nor name a stream or a device path).
int IsSafeEntryName(const char* name);

// output = folder, "\" unless it ends in one, then name. 0 (output empty) when
// it would not fit capacity.
int BuildProgramPath(char* output, int capacity, const char* folder, const char* name);

// output = folder, "\" unless it ends in one, "install.exe", then " " and the
// command line when that is not empty. 0 (output empty) when it would not fit.
int BuildInstallCommand(char* output, int capacity, const char* folder, const char* commandLine);
