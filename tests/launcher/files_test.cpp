// The portable part of the file services: joined paths.
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

// JoinPath keeps the pattern up to its last backslash, or up to a drive colon when there is no
// backslash, and appends the name. In "C:\\a:b\\c*.*" the colon inside the folder name is kept,
// because a later backslash decides the cut.
TEST(JoinPath, ReplacesLastComponent) {
    struct Case {
        const char* pattern;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\Temp\\tmp_vel\\*.*", "setup.ini", "C:\\Temp\\tmp_vel\\setup.ini"},
        {"C:*.*", "setup.ini", "C:setup.ini"},
        {"*.*", "setup.ini", "setup.ini"},
        {"C:\\a:b\\c*.*", "n", "C:\\a:b\\n"},
        {"C:\\dir\\", "n", "C:\\dir\\n"},
    };
    for (const Case& c : cases) {
        char out[256];
        ASSERT_EQ(JoinPath(c.pattern, c.name, out), 1) << c.pattern;
        EXPECT_STREQ(out, c.joined);
    }
}

TEST(JoinPath, RefusesWhatWouldNotFit) {
    std::string pattern = std::string(250, 'd') + "\\*.*";
    char out[256];
    // 250 d's plus "\\" keep 251 characters; adding "1234" gives 255, which with the terminator
    // fills all 256 bytes. "12345" would need 257, so the call returns 0 and empties out.
    EXPECT_EQ(JoinPath(pattern.c_str(), "1234", out), 1); // 251 + 4 = 255 characters
    EXPECT_EQ(std::string(out).size(), 255u);
    EXPECT_EQ(JoinPath(pattern.c_str(), "12345", out), 0);
    EXPECT_STREQ(out, "");
    char tiny[4];
    // The four-argument form takes the buffer size: tiny[4] holds "abc" and its terminator, but
    // not "abcd".
    EXPECT_EQ(JoinPath("*.*", "abcd", tiny, sizeof tiny), 0);
    EXPECT_EQ(JoinPath("*.*", "abc", tiny, sizeof tiny), 1);
}
