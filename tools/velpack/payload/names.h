// Entry names: the launcher writes each entry as a flat file named by its
// Windows-1252 bytes, read into a 64-byte text.
#pragma once
#include "archive/format.h"

#include <cstdint>
#include <string>

namespace velpack {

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

// Why the payload's name rule (archive/entry_name.h) refuses a stored name
// of length bytes ("name is a Windows device name"), or empty when it holds.
// A name longer than the capacity is refused before its bytes are read, so a
// name cut to what the launcher reads may be passed with its whole length.
std::string NameRefusal(const std::string& cp1252, int32_t length);

// The name Windows files a stored name under (CtEntryNameKey): two names of
// equal keys are one file.
std::string NameKey(const std::string& cp1252);

// A file name (UTF-8) as an entry name: its stored bytes, or false with the
// reason ("name cannot be written in Windows-1252", or the rule's).
bool MakeEntryName(const std::string& utf8, std::string* stored, std::string* reason);

} // namespace velpack
