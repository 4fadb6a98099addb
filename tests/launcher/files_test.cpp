// The portable part of the file services: joined paths and info text times.
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(JoinPath(pattern.c_str(), "1234", out), 1); // 251 + 4 = 255 characters
    EXPECT_EQ(std::string(out).size(), 255u);
    EXPECT_EQ(JoinPath(pattern.c_str(), "12345", out), 0);
    EXPECT_STREQ(out, "");
    char tiny[4];
    EXPECT_EQ(JoinPath("*.*", "abcd", tiny, sizeof tiny), 0);
    EXPECT_EQ(JoinPath("*.*", "abc", tiny, sizeof tiny), 1);
}

TEST(ReadDecimal32, WrapsModulo2To32) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0", 0},
        {"123", 123},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"3000000000", 3000000000u},
        {"-1", 0xFFFFFFFFu},
        {"+42", 42},
        {"  \t7", 7},
        {"12ab", 12},
        {"", 0},
        {"abc", 0},
        {"--1", 0},
        {"-", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadDecimal32(c.text), c.value) << c.text;
    EXPECT_EQ(ReadDecimal32(nullptr), 0u);
}

TEST(InfoFileTime, Keys) {
    struct Case {
        const char* info;
        int found;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        {"VEL\r\nDWCL=3000000000\r\nDWCH=30000000", 1, 3000000000u, 30000000u},
        {"DWCL=5", 0, 0, 0},                // first line: no CR LF in front
        {"x\r\nDWCH=77", 1, 0, 77},         // low part 0
        {"x\r\ndwcl=9\r\ndwch=1", 1, 9, 1}, // folded keys
        {"x\r\nDWCL=\r\nDWCH=", 0, 0, 0},   // both empty
        {"x\r\nDWCL=12345678901234567890", 1, static_cast<uint32_t>(123456789012345ull), 0},
        {"x\r\nOTHER=1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t low = 0xAAAA;
        uint32_t high = 0xBBBB;
        EXPECT_EQ(InfoFileTime(c.info, 0, &low, &high), c.found) << c.info;
        if (c.found) {
            EXPECT_EQ(low, c.low) << c.info;
            EXPECT_EQ(high, c.high) << c.info;
        } else {
            EXPECT_EQ(low, 0xAAAAu);
            EXPECT_EQ(high, 0xBBBBu);
        }
    }
}

TEST(InfoFileTime, LengthBoundsTheSearch) {
    const char* info = "x\r\nDWCL=5\r\nDWCH=6";
    uint32_t low = 0, high = 0;
    EXPECT_EQ(InfoFileTime(info, 3, &low, &high), 0);
    EXPECT_EQ(InfoFileTime(info, 9, &low, &high), 1);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, 0u);
}
