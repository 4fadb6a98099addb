// What velpack shows of entry names and paths: control characters and bytes
// that are not UTF-8 escaped as \xHH in listings and messages, so that no
// payload can drive the user's terminal; list --raw keeps the names as they are.
#include "tests/packer/cli_fixture.h"
#include "tests/payload_builder.h"
#include "tools/velpack/payload/names.h"

namespace {

TEST(EscapeControls, OnlyControlsAndStrayBytesAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"a\x1B]0;title\x07\x1B[2J", "a\\x1B]0;title\\x07\\x1B[2J"},
        {"tab\tline\nend\r", "tab\\x09line\\x0Aend\\x0D"},
        {"del\x7F", "del\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"c1 \xC2\x81 \xC2\x9B", "c1 \\x81 \\x9B"}, // U+0081, U+009B (CSI)
        {"caf\xC3\xA9 \xE2\x82\xAC\xC2\xA0\xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x82\xAC\xC2\xA0\xF0\x9F\x99\x82"},
        {"\xE9t\xE9", "\\xE9t\\xE9"}, // Windows-1252, not UTF-8
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"\xC0\xAF", "\\xC0\\xAF"}, // an overlong "/"
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(EscapeControls(text), shown) << text;
    }
}

TEST_F(Cli, NamesReachTheTerminalEscaped) {
    // A name that would retitle and clear the terminal, a C1 control (0x81 has
    // no character in Windows-1252), and the first name again in other case.
    // The launcher refuses the control characters; velpack tells it safely.
    const std::string title = "a\x1B]0;pwned\x07\x1B[2J";
    std::vector<vel_payload::Bytes> records;
    for (const std::string& name :
         {std::string("ok.txt"), title, std::string("x\x81y"), std::string("A\x1B]0;PWNED\x07\x1B[2J")}) {
        vel_payload::TestEntry fields;
        fields.name = name;
        fields.info = MakeInfoText(116444736000000000ull);
        fields.stored = {'d'};
        fields.dataSize = 1;
        records.push_back(vel_payload::BuildRecord(fields));
    }
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), vel_payload::BuildContainer(records), &error));
    const std::string line = "\t0\t1\t1\t1970-01-01T00:00:00Z\t";
    const std::string refused = "velpack: error: " + Path("p.bin") +
                                ": entry 1 (a\\x1B]0;pwned\\x07\\x1B[2J): name holds a control character\n"
                                "velpack: error: " +
                                Path("p.bin") +
                                ": entry 3 (A\\x1B]0;PWNED\\x07\\x1B[2J): name holds a control character\n";

    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.out, "0" + line + "ok.txt\n1" + line + "a\\x1B]0;pwned\\x07\\x1B[2J\n2" + line + "x\\x81y\n3" +
                            line + "A\\x1B]0;PWNED\\x07\\x1B[2J\n");
    EXPECT_EQ(list.err, refused);

    // --raw: the names' characters as they are (0x81 is U+0081); messages stay escaped.
    Outcome raw = Velpack({"list", "--raw", Path("p.bin")});
    EXPECT_EQ(raw.status, 1);
    EXPECT_EQ(raw.out, "0" + line + "ok.txt\n1" + line + title + "\n2" + line + "x\xC2\x81y\n3" + line +
                           "A\x1B]0;PWNED\x07\x1B[2J\n");
    EXPECT_EQ(raw.err, refused);

    // Paths given by the user are shown the same way (U+009B, the one-character
    // CSI, is a file name character on Windows too).
    Outcome missing = Velpack({"verify", Path("no\xC2\x9B"
                                              "2J.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velpack: error: " + Path("no") + "\\x9B2J.bin: no such file\n");
    Outcome verify = Velpack({"verify", Path("p.bin")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.err, refused);
    EXPECT_EQ(Velpack({"verify", "--raw", Path("p.bin")}).status, kExitUsage);
}

} // namespace
