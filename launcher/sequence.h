// Decisions of the installation sequence that need no window: what the
// payload's entry names mean, the "Install=" value, "auto=1", entry names
// that may be written, and the texts handed to the started programs. The
// sequence itself runs in sequence_win32.cpp.
#pragma once
#include "archive/payload_names.h"

#include <cstdint>

class CtArchive;

// Capacities of the sequence's texts (terminator included). The command line
// holds whatever Windows lets a command line be: 32,767 characters.
constexpr int kCommandLineCapacity = 32768;
constexpr int kInstallValueCapacity = 128;
constexpr int kPreInstallNameCapacity = 128;
constexpr int kFolderCapacity = 256;
constexpr int kProgramPathCapacity = 256;
constexpr int kProgramCommandCapacity = kProgramPathCapacity + 2;
// Room for the quoted folder and "\install.exe", a blank and the whole command
// line: the command line reaches install.exe whole or not at all.
constexpr int kInstallCommandCapacity = kFolderCapacity + 16 + kCommandLineCapacity;
constexpr int kConfirmTextCapacity = 512;

// Walks the payload: the last pre-installation program's name and the first
// non-empty "Install=" value of an installation description. A description
// whose data cannot be held in memory is skipped. Returns the entries seen.
int ScanPayload(const CtArchive& archive, char* preInstallName, char* installValue);

// "auto=1" (exact) within the first 255 characters of the command line.
int AutoConfirms(const char* commandLine);

// 1 when the entry name may be written as a file of the temporary folder:
// the payload's name rule (archive/entry_name.h) holds for it.
int IsSafeEntryName(const char* name);

// Walks the whole payload before anything is touched: the records lie inside
// the container and end where it ends, every checkword holds, every storage
// method and data size can be restored, every name may be written and no two
// names are one file on Windows. 1 when all holds; else 0 after a report on
// log channel 69 ("Checkword erreur" for a checkword).
int CheckPayload(const CtArchive& archive);

// output = folder, "\" unless it ends in one, then name. 0 (output empty) when
// it would not fit capacity.
int BuildProgramPath(char* output, int capacity, const char* folder, const char* name);

// output = the program path of name in folder in quotes, so that no blank in
// it can be taken for the end of the program's name, then " " and the command
// line when that is not empty. 0 (output empty) when it would not fit.
int BuildProgramCommand(char* output, int capacity, const char* folder, const char* name, const char* commandLine);

// BuildProgramCommand for "install.exe".
int BuildInstallCommand(char* output, int capacity, const char* folder, const char* commandLine);
