// UTF-8, velpack's text everywhere, to and from the UTF-16 of Windows' wide
// functions (used by the Windows sources only).
#pragma once
#include <string>

namespace velpack {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const wchar_t* text);

} // namespace velpack
