// The --exclude patterns against fnmatch's rules, with and without Windows'
// folding of case.
#include "tools/velpack/payload/glob.h"

#include <gtest/gtest.h>

using velpack::GlobMatch;

namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool exact;  // the match where case counts (Linux)
    bool folded; // the match where it does not (Windows)
};

TEST(Glob, MatchesAsFnmatchDoes) {
    const GlobCase cases[] = {
        {"", "", true, true},
        {"", "a", false, false},
        {"abc", "abc", true, true},
        {"abc", "abcd", false, false},
        {"abc", "ABC", false, true},
        {"*", "", true, true},
        {"*", "any/thing", true, true}, // "*" crosses "/"
        {"*.txt", "a.txt", true, true},
        {"*.txt", "a.TXT", false, true},
        {"*.txt", "a.txt.bak", false, false},
        {"*/in/*.log", "/tmp/x/in/b.log", true, true},
        {"a*b*c", "axxbyyc", true, true},
        {"a*b*c", "axxbyycd", false, false},
        {"a*b*c", "abcbc", true, true},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
        {"?", "x", true, true},
        {"?", "", false, false},
        {"??.txt", "ab.txt", true, true},
        {"??.txt", "a.txt", false, false},
        {"[abc].x", "b.x", true, true},
        {"[abc].x", "B.x", false, true},
        {"[abc].x", "d.x", false, false},
        {"[a-c]", "b", true, true},
        {"[a-c]", "C", false, true},
        {"[A-C]", "b", false, true},
        {"[a-c]", "-", false, false},
        {"[a-]", "-", true, true}, // a "-" at the end stands for itself
        {"[!a-c]", "d", true, true},
        {"[!a-c]", "b", false, false},
        {"[^a-c]", "d", true, true},
        {"[!a-c]", "B", true, false},
        {"[]]", "]", true, true}, // a "]" first is one of the set
        {"[!]]", "x", true, true},
        {"[!]]", "]", false, false},
        {"[ab", "[ab", true, true}, // no "]": a plain "["
        {"[ab", "a", false, false},
        {"x[0-9][0-9]", "x42", true, true},
        {"*[0-9]", "log7", true, true},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true, true}, // UTF-8 bytes as they are
    };
    for (const GlobCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(GlobMatch(c.pattern, c.text, false), c.exact);
        EXPECT_EQ(GlobMatch(c.pattern, c.text, true), c.folded);
    }
}

// A backslash quotes on Linux; on Windows it separates folders.
TEST(Glob, BackslashQuotesOnlyWhereCaseCounts) {
    EXPECT_TRUE(GlobMatch("a\\*", "a*", false));
    EXPECT_FALSE(GlobMatch("a\\*", "ab", false));
    EXPECT_TRUE(GlobMatch("[\\]]", "]", false));
    EXPECT_TRUE(GlobMatch("*\\in\\*", "C:\\x\\in\\a.txt", true));
    EXPECT_FALSE(GlobMatch("*\\in\\*", "C:\\x\\in\\a.txt", false));
}

} // namespace
