/*
 * Matches fnmatch-style patterns against a whole string in one forward scan. GlobMatch walks the
 * pattern and the text together and hands each "[" to MatchSet. It remembers only the latest "*",
 * so a mismatch resumes from there with that star taking one more text character. When foldCase is
 * set, Fold lowers A-Z on both sides and backslashes lose their escaping role.
 */
#include "tools/velpack/payload/glob.h"

#include <cstddef>

namespace velpack {
namespace {

// Only ASCII letters fold; bytes of 0x80 and up stay as they are.
char Fold(char c, bool foldCase) {
    return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches the set starting at pattern[at] ("[") against c. False with *end
// unchanged when the set has no closing "]" (the "[" is then a plain one).
bool MatchSet(const std::string& pattern, size_t at, char c, bool foldCase, size_t* end, bool* matched) {
    const bool escapes = !foldCase;
    size_t i = at + 1;
    // A leading "!" or "^" negates the set and is not itself a member.
    bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    i += negated ? 1 : 0;
    const unsigned char u = static_cast<unsigned char>(Fold(c, foldCase));
    bool in = false;
    bool first = true;
    // The first member is read before "]" is checked, so "[]a]" is a set of "]" and "a" rather
    // than an empty set.
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        if (escapes && pattern[i] == '\\' && i + 1 < pattern.size()) {
            ++i;
        }
        unsigned char low = static_cast<unsigned char>(Fold(pattern[i], foldCase));
        unsigned char high = low;
        ++i;
        // A "-" forms a range only when something other than "]" follows it: "[a-]" holds "a" and
        // "-".
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            if (escapes && pattern[i] == '\\' && i + 1 < pattern.size()) {
                ++i;
            }
            high = static_cast<unsigned char>(Fold(pattern[i], foldCase));
            ++i;
        }
        in = in || (low <= u && u <= high);
    }
    // The pattern ran out before a closing "]", so the caller treats the "[" as a plain character.
    if (i >= pattern.size()) {
        return false;
    }
    *end = i + 1;
    *matched = in != negated;
    return true;
}

} // namespace

bool GlobMatch(const std::string& pattern, const std::string& text, bool foldCase) {
    const bool escapes = !foldCase;
    size_t p = 0;
    size_t t = 0;
    // Where the last "*" was and the text it has taken so far: on a
    // mismatch it takes one character more (no deeper backtracking needed).
    size_t starP = std::string::npos;
    size_t starT = 0;
    // When the pattern runs out while text remains, step stays false and control falls back to the
    // last "*".
    while (t < text.size()) {
        bool step = false;
        size_t next = p + 1;
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                starP = p++;
                starT = t;
                continue;
            }
            if (c == '?') {
                step = true;
            } else if (c == '[' && MatchSet(pattern, p, text[t], foldCase, &next, &step)) {
            } else {
                char literal = c;
                if (escapes && c == '\\' && p + 1 < pattern.size()) {
                    literal = pattern[p + 1];
                    next = p + 2;
                }
                step = Fold(literal, foldCase) == Fold(text[t], foldCase);
            }
        }
        if (step) {
            p = next;
            ++t;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace velpack
