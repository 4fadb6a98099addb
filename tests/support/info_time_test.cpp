// The info text's time keys: read as the launcher reads them, written as
// the packer writes them.
#include "support/info_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

TEST(WriteInfoTime, ReadsBackThroughTheLaunchersReader) {
    struct Case {
        uint64_t time;
        const char* keys;
    } cases[] = {
        {0, "\r\nDWCL=0\r\nDWCH=0"},
        {0x01D0000012345678ull, "\r\nDWCL=305419896\r\nDWCH=30408704"},
        {0xFFFFFFFFFFFFFFFFull, "\r\nDWCL=4294967295\r\nDWCH=4294967295"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_EQ(WriteInfoTime(c.time, out, sizeof out), static_cast<int>(std::string(c.keys).size()));
        EXPECT_STREQ(out, c.keys);
        uint32_t low = 0, high = 0;
        ASSERT_EQ(InfoFileTime((std::string("X") + out).c_str(), 0, &low, &high), 1);
        EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, c.time);
    }
}

TEST(WriteInfoTime, RefusesWhatWouldNotFit) {
    const int longest = 34; // two keys of 7 characters, two halves of 10 digits
    char out[longest + 1];
    EXPECT_EQ(WriteInfoTime(~0ull, out, longest + 1), longest);
    EXPECT_EQ(WriteInfoTime(~0ull, out, longest), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(WriteInfoTime(0, out, 8), 0); // the low key fits, the high one not
    EXPECT_STREQ(out, "");
    EXPECT_EQ(WriteInfoTime(0, nullptr, 64), 0);
}
