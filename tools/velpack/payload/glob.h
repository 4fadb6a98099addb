// The patterns of pack --exclude, matched by fnmatch's rules without flags
// (so "*" also crosses "/"), written here because Windows has no fnmatch.
#pragma once
#include <string>

namespace velpack {

// Windows names differ only in case when they name the same file.
#ifdef _WIN32
constexpr bool kGlobFoldsCase = true;
#else
constexpr bool kGlobFoldsCase = false;
#endif

// True when the whole of text matches pattern: "*" any run of characters,
// "?" any one, "[abc]" "[a-z]" one of a set, "[!a-z]" (or "[^a-z]") one
// outside it; anything else, and a "[" without its "]", stands for itself.
// A backslash takes the next character as it is, except where backslashes
// separate folders (foldCase, Windows). foldCase: A-Z and a-z are one.
bool GlobMatch(const std::string& pattern, const std::string& text, bool foldCase = kGlobFoldsCase);

} // namespace velpack
