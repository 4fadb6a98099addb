// Entry names: the launcher writes each entry as a flat file named by its
// Windows-1252 bytes, read into a 64-byte text.
#pragma once
#include "archive/format.h"

#include <cstdint>
#include <string>

namespace velpack {

inline constexpr int kMaxEntryNameBytes = vel_format::kEntryNameMaxBytes;

// "name is longer than 63 bytes in Windows-1252", the limit taken from the format.
std::string NameTooLongText();

// UTF-8 to Windows-1252. False when the text is not UTF-8 or holds a
// character the code page lacks.
bool Utf8ToCp1252(const std::string& utf8, std::string* cp1252);

// Windows-1252 to UTF-8. The five bytes without a character (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 controls of the same value, as Windows does.
std::string Cp1252ToUtf8(const std::string& cp1252);

// A UTF-8 text as it may reach a terminal: control characters (below 0x20,
// 0x7F and the C1 controls U+0080..U+009F) and bytes that are not UTF-8
// become "\xHH", the convention of the launcher's log; the rest is kept.
std::string EscapeControls(const std::string& utf8);

// Checks a file name (UTF-8) for use as an entry name and gives its stored
// bytes. On refusal returns false and a reason such as "name is longer than
// 63 bytes".
bool MakeEntryName(const std::string& utf8, std::string* stored, std::string* reason);

// Why a stored name cannot be written inside a target folder, or empty when
// it can: names that are empty, "." or "..", hold a path separator, a drive
// colon or a control character, or name a Windows device.
std::string UnsafeNameReason(const std::string& cp1252);

// True for the unsafe names that would reach outside the target folder: ".."
// and names holding a path separator or a drive colon.
bool NameLeavesFolder(const std::string& cp1252);

// Windows-1252 name with letters folded to upper case, for spotting two
// names that the same Windows folder would take for one.
std::string FoldName(const std::string& cp1252);

} // namespace velpack
