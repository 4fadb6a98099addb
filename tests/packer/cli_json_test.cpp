// `velpack list --json` read back by Python's json module: an independent
// parser must return every field and each name exactly, escaped or not.
#include "tests/packer/cli_fixture.h"
#include "tests/payload_builder.h"

#include <cstdio>

namespace {

// What python3 reads from the JSON file: one line per object, its name as
// UTF-8 in hex; "invalid" when json refuses the document.
std::string ParsedByPython(const std::string& path) {
    // The script prints, for each object, Python's sorted list of its keys, then index, method,
    // size, stored and time (a JSON null prints as None), then the name's UTF-8 bytes as lowercase
    // hex, so names are compared byte for byte with no escaping left to match. Catching ValueError
    // also covers a file that is not valid UTF-8, since the decoding error is a ValueError too.
    const std::string command =
        "python3 -c 'import json, sys\n"
        "try:\n"
        "    entries = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
        "except ValueError:\n"
        "    print(\"invalid\"); sys.exit()\n"
        "for e in entries:\n"
        "    print(sorted(e), e[\"index\"], e[\"method\"], e[\"size\"], e[\"stored\"], e[\"time\"], "
        "e[\"name\"].encode(\"utf-8\").hex())' '" +
        path + "'";
    std::string out;
    // Only Python's standard output is captured: if the script fails, its output comes back short
    // and the comparison in the test fails.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char buffer[4096];
    size_t n;
    // The output is read to end of file in pieces of up to 4096 bytes, and exactly n bytes are
    // appended each time.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    // The exit status is not checked; the captured text alone decides the test.
    pclose(pipe);
    return out;
}

// Two lowercase hex digits per byte, the same form as Python's bytes.hex(); for example "\xc3\xa9"
// gives "c3a9". Going through unsigned char keeps bytes of 0x80 and above from being widened with
// their sign.
std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

struct JsonName {
    std::string stored; // Windows-1252, as the record holds it
    std::string utf8;   // what the parser must return
};

TEST_F(Cli, ListJsonIsReadBackExactly) {
    // Entries 5 and 6 hold Windows-1252 bytes that must come back as UTF-8: 0xE9 as c3a9, 0x80 as
    // e282ac, and 0x81, which has no character there, as U+0081 (c281).
    const JsonName names[] = {
        {"plain.txt", "plain.txt"},
        {"say \"hi\"", "say \"hi\""},
        {"back\\slash\\", "back\\slash\\"},
        {"tab\there\x01\x1f", "tab\there\x01\x1f"},
        {"del\x7f", "del\x7f"},
        {"\xe9t\xe9 \x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {"odd \x81", "odd \xc2\x81"},
        {"</script>", "</script>"},
    };
    // Python prints a dict's sorted keys as this list, followed by a blank, at the start of every
    // line.
    const std::string fields = "['index', 'method', 'name', 'size', 'stored', 'time'] ";
    std::vector<vel_payload::Bytes> records;
    std::string expected;
    for (const JsonName& k : names) {
        vel_payload::TestEntry f;
        f.name = k.stored;
        // The last entry has no time.
        bool timed = records.size() + 1 < std::size(names);
        // Each timed entry gets a different time, so a time printed on the wrong line would show.
        f.info = timed ? vel_payload::TimeInfo(0x01D5000000000000ull + records.size()) : "no time";
        f.method = vel_format::kMethodInvertBit;
        // Entry i stores i+1 bytes, so size and stored are both i+1 in the expected line, and the
        // method is listed as 1.
        f.stored = vel_payload::StoredPlain(Bytes(records.size() + 1, 'x'), f.method);
        f.dataSize = static_cast<int32_t>(records.size() + 1);
        // For entry 0 this gives the fields list, then "0 1 1 1 ", the formatted time, a blank and
        // the hex of "plain.txt".
        expected += fields + std::to_string(records.size()) + " 1 " + std::to_string(records.size() + 1) + " " +
                    std::to_string(records.size() + 1) + " " +
                    (timed ? FormatFileTime(0x01D5000000000000ull + records.size()) : std::string("None")) + " " +
                    Hex(k.utf8) + "\n";
        records.push_back(vel_payload::BuildRecord(f));
    }
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), vel_payload::BuildContainer(records), &error));
    // Names the launcher refuses are still listed exactly, and told on standard error.
    Outcome list = Velpack({"list", "--json", Path("p.bin")});
    // list exits 1 because names are refused, yet every entry is still written to standard output.
    const std::string reserved = "): name holds one of \\ / : \" < > | ? *\n";
    const std::string control = "): name holds a control character\n";
    // Builds the first upTo refusal messages in entry order: entries 1, 2, 3, 4 and 7, with
    // control bytes shown as uppercase \xHH. The Windows-1252 names in entries 5 and 6 are not
    // refused.
    const auto refused = [&](const std::string& file, int upTo) {
        const std::string at = "velpack: error: " + Path(file) + ": entry ";
        const std::string lines[] = {at + "1 (say \"hi\"" + reserved, at + "2 (back\\slash\\" + reserved,
                                     at + "3 (tab\\x09here\\x01\\x1F" + control, at + "4 (del\\x7F" + control,
                                     at + "7 (</script>" + reserved};
        std::string text;
        for (int i = 0; i < upTo; ++i) {
            text += lines[i];
        }
        return text;
    };
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, refused("p.bin", 5));
    // The listing is saved to a file so that Python reads it as UTF-8.
    ASSERT_TRUE(WriteFileReplacing(Path("list.json"), Bytes(list.out.begin(), list.out.end()), &error));
    EXPECT_EQ(ParsedByPython(Path("list.json")), expected);
    // The layout: one object a line.
    const std::string first = "[\n  {\"index\": 0, \"method\": 1, \"size\": 1, \"stored\": 1, \"time\": "
                              "\"2019-05-01T09:26:47Z\", \"name\": \"plain.txt\"},\n";
    // The name comes last in each object, unlike the sorted key order that Python prints.
    EXPECT_EQ(list.out.substr(0, first.size()), first);
    // The last object is closed without a trailing comma before the array ends.
    EXPECT_EQ(list.out.substr(list.out.size() - 4), "}\n]\n");

    // Damage in entry 3: the three before it, a valid document, exit 1.
    vel_payload::TestEntry bad;
    // A record whose checkword does not match is inserted as entry 3. Only entries 0 to 2 are
    // listed before it, so only the refusals of entries 1 and 2 come before the damage message.
    bad.name = "bad";
    bad.checkwordXor = 1;
    records.insert(records.begin() + 3, vel_payload::BuildRecord(bad));
    ASSERT_TRUE(WriteFileReplacing(Path("bad.bin"), vel_payload::BuildContainer(records), &error));
    Outcome damaged = Velpack({"list", "--json", Path("bad.bin")});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, refused("bad.bin", 2) + "velpack: error: " + Path("bad.bin") +
                               ": entry 3: checkword does not match: the record is damaged\n");
    ASSERT_TRUE(WriteFileReplacing(Path("bad.json"), Bytes(damaged.out.begin(), damaged.out.end()), &error));
    // Ends just after the third newline, so the expectation is the first three lines.
    size_t third = 0;
    for (int line = 0; line < 3; ++line) {
        third = expected.find('\n', third) + 1;
    }
    EXPECT_EQ(ParsedByPython(Path("bad.json")), expected.substr(0, third));

    // Nothing sound at all: an empty array.
    ASSERT_TRUE(WriteFileReplacing(Path("short.bin"), {1, 2}, &error));
    // A two-byte file holds no readable entry, yet the output is still a valid empty array.
    Outcome empty = Velpack({"list", "--json", Path("short.bin")});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "[]\n");
}

} // namespace
