// JSON texts for `velpack list --json`.
#pragma once
#include <string>

namespace velpack {

// utf8 as a JSON string with its quotes: '"' and '\' escaped, control
// characters (below 0x20, and DEL) as \u00XX; other characters as they are.
std::string JsonString(const std::string& utf8);

} // namespace velpack
