#include "launcher/ref_prog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Area(const std::string& text) {
    return std::string(1, '\xFF') + text + std::string(1, '\0');
}

int Load(REF_PROG& reader, const std::string& area, int32_t scanLimit = 0) {
    return reader.Load(reinterpret_cast<const unsigned char*>(area.data()), scanLimit,
                       static_cast<int32_t>(area.size()));
}

std::string Version(const std::string& area) {
    SERIAL_REF reader;
    char version[5] = {};
    if (Load(reader, area))
        VersionPiece(reader, version);
    return version;
}

} // namespace

TEST(ProductTag, BuiltInTagHasItsLayout) {
    ASSERT_EQ(kProductTagSize, 53); // 0xFF, 51 characters, terminator
    EXPECT_EQ(kProductTag[0], 0xFF);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(kProductTag + 1)), 51u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kProductTag + 1), 8), "*N_ORB*!");
}

TEST(ProductTag, BuiltInTitle) {
    char title[80];
    FormatProductTitle(title, sizeof title);
    EXPECT_STREQ(title, "Morvane Informatique. Quenda 1.0a");
    SERIAL_REF reader;
    ASSERT_EQ(reader.Load(nullptr, 0, 256), 1);
    EXPECT_EQ(reader.tagPosition, 1);
    char value[22];
    ASSERT_EQ(reader.FindField("Z000", value, 22), 22);
    EXPECT_EQ(std::string(value, 22), "VEL0AZEP001.0aVC000000");
}

TEST(ProductTag, HeadRules) {
    struct Case {
        const char* text;
        int found;
    } cases[] = {
        {"*N_ORB*!1!Z000VEL0AZEP001.0aVC000000", 1},
        {"*ABCD*!1!Z000x", 1},                    // four characters between the stars
        {"*ABC*!1!Z000x", 0},                     // only three
        {"*AB-CD*!1!Z000x", 0},                   // "-" is outside the head set
        {"*ABCDEFGHIJKLMNOPQRSTUV*!1!Z000x", 1},  // closing star at the 24th character
        {"*ABCDEFGHIJKLMNOPQRSTUVW*!1!Z000x", 0}, // closing star at the 25th
        {"*A*B*C*!1!Z000x", 1},                   // inner stars belong to the set
        {"*ABCD*", 0},                            // no "!" behind the closing star
        {"N_ORB*!1!Z000x", 0},                    // no opening star
        {"*N\xC9RB*!1!Z000x", 0},                 // accented letters are not in the set
    };
    for (const Case& c : cases) {
        SERIAL_REF reader;
        EXPECT_EQ(Load(reader, Area(c.text)), c.found) << c.text;
    }
}

TEST(ProductTag, NoTagGivesTitleWithTrailingBlank) {
    SERIAL_REF reader;
    std::string area = "X" + Area("*N_ORB*!1!Z000VEL0AZEP001.0aVC000000");
    EXPECT_EQ(Load(reader, area, 0), 0);
    // A wider scan finds the 0xFF further on.
    EXPECT_EQ(Load(reader, area, 8), 1);
    EXPECT_EQ(reader.tagPosition, 2);
}

TEST(ProductTag, FirstByteNotFFWithScanLimitZero) {
    SERIAL_REF reader;
    std::string area = std::string("*N_ORB*!1!Z000VEL0AZEP001.0aVC000000") + '\0';
    EXPECT_EQ(Load(reader, area, 0), 0);
}

TEST(ProductTag, RepeatedFFBytes) {
    SERIAL_REF reader;
    EXPECT_EQ(Load(reader, "\xFF" + Area("*ABCD*!1!Z000x")), 1);
    EXPECT_EQ(reader.tagPosition, 2);
}

TEST(ProductTag, VersionPieceFromShortValues) {
    EXPECT_EQ(Version(Area("*N_ORB*!1234!Z000VEL0AZEP00")), "");   // 10 characters
    EXPECT_EQ(Version(Area("*N_ORB*!1234!Z000VEL0AZEP001")), "1"); // 11 characters
    EXPECT_EQ(Version(Area("*N_ORB*!1234!Z000VEL0AZEP001.0aVC000000")), "1.0a");
    EXPECT_EQ(Version(Area("*N_ORB*!1234!Z000VEL0AZEP002.5b!Z000x")), "2.5b"); // first match
}

TEST(ProductTag, FieldPrefixRules) {
    // Lower-case prefix does not match; a prefix in field 2 is never compared;
    // a later field is found.
    EXPECT_EQ(Version(Area("*N_ORB*!1234!z000VEL0AZEP001.0a")), "");
    EXPECT_EQ(Version(Area("*N_ORB*!Z000VEL0AZEP001.0a!9")), "");
    EXPECT_EQ(Version(Area("*N_ORB*!1234!A!B!Z000VEL0AZEP003.1c")), "3.1c");
    SERIAL_REF reader;
    ASSERT_EQ(Load(reader, Area("*N_ORB*!1234!Z000")), 1);
    char value[22];
    EXPECT_EQ(reader.FindField("Z000", value, 22), 0); // empty value
}

TEST(ProductTag, FindFieldStopsAtMaximum) {
    SERIAL_REF reader;
    ASSERT_EQ(Load(reader, Area("*N_ORB*!1!Z000ABCDEFGHIJKLMNOPQRSTUVWXYZ")), 1);
    char value[22];
    EXPECT_EQ(reader.FindField("Z000", value, 22), 22);
    EXPECT_EQ(std::string(value, 22), "ABCDEFGHIJKLMNOPQRSTUV");
}

TEST(ProductTag, AreaWithoutTerminatorIsNotReadPastItsLimit) {
    // The area ends right after the head's "!" (no terminator inside it).
    std::string bytes = "\xFF*ABCD*!1!Z000abc";
    std::string area = bytes.substr(0, bytes.size());
    SERIAL_REF reader;
    ASSERT_EQ(reader.Load(reinterpret_cast<const unsigned char*>(area.data()), 0, static_cast<int32_t>(area.size())),
              1);
    EXPECT_STREQ(reader.copy, "*ABCD*!1!Z000abc");
    // A head cut by the area limit is no head.
    EXPECT_EQ(REF_PROG::FindTag(reinterpret_cast<const unsigned char*>(area.data()), 0, 7), -1);
}
