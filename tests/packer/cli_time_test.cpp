// Time keys that make no file time: list shows "invalid time", extract writes
// the file without a time and says so, where the launcher's reading would
// give a year such as 1601, 30828 or 60056 and a file system would clamp it;
// a sound time the file system cannot hold is told too.
#include "tests/packer/cli_fixture.h"
#include "tests/payload_builder.h"

namespace {

struct TimeCase {
    std::string keys;    // the info text behind its first line
    std::string listed;  // the time column of list
    std::string problem; // what extract reports, empty when the time is sound
};

TEST_F(Cli, InvalidTimeKeysAreToldNotClamped) {
    const uint64_t sound = 0x01D5000012345678ull;
    const std::string low = std::to_string(static_cast<uint32_t>(sound));
    const std::string high = std::to_string(static_cast<uint32_t>(sound >> 32));
    const std::vector<TimeCase> cases = {
        {"\r\nDWCL=" + low + "\r\nDWCH=" + high, FormatFileTime(sound), ""},
        {"\r\ndwch=" + high + "\r\nDWCL= +" + low, FormatFileTime(sound), ""}, // read as the launcher reads them
        {"\r\nDWCH=" + high, FormatFileTime(sound & 0xFFFFFFFF00000000ull), ""},
        {"", "-", ""},
        {"\r\nDWCL=abc\r\nDWCH=" + high, "invalid time", "DWCL=abc"},
        {"\r\nDWCL=-1\r\nDWCH=" + high, "invalid time", "DWCL=-1"},
        {"\r\nDWCL=1\r\nDWCH=-1", "invalid time", "DWCH=-1"},
        {"\r\nDWCL=0\r\nDWCH=2147483648", "invalid time", "DWCH=2147483648"},
        {"\r\nDWCL=4294967296\r\nDWCH=" + high, "invalid time", "DWCL=4294967296"},
        {"\r\nDWCL=12x\r\nDWCH=" + high, "invalid time", "DWCL=12x"},
        {"\r\nDWCL=\r\nDWCH=" + high, "invalid time", "DWCL="},
        // The launcher reads 15 characters of a value: a longer one is not what it says.
        {"\r\nDWCL=0000000000000001\r\nDWCH=" + high, "invalid time", "DWCL=0000000000000001"},
        // Sound file times that a file system may not hold: kept, or told.
        {"\r\nDWCL=0\r\nDWCH=0", FormatFileTime(0), ""},
        {"\r\nDWCL=4294967295\r\nDWCH=2147483647", FormatFileTime(INT64_MAX), ""},
    };
    std::vector<vel_payload::Bytes> records;
    for (size_t i = 0; i < cases.size(); ++i) {
        vel_payload::TestEntry fields;
        fields.name = "f" + std::to_string(i);
        fields.info = "VELPACK" + cases[i].keys;
        fields.stored = {static_cast<uint8_t>('0' + i)};
        fields.dataSize = 1;
        records.push_back(vel_payload::BuildRecord(fields));
    }
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), vel_payload::BuildContainer(records), &error));
    std::string listed;
    for (size_t i = 0; i < cases.size(); ++i) {
        listed += std::to_string(i) + "\t0\t1\t1\t" + cases[i].listed + "\tf" + std::to_string(i) + "\n";
    }
    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, listed);
    EXPECT_EQ(list.err, "");

    fs::create_directories(fs::u8path(Path("out")));
    PathInfo before;
    ASSERT_TRUE(StatPath(Path("p.bin"), &before, &error));
    Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(extract.status, 1);
    std::string reported;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].keys);
        const std::string name = "f" + std::to_string(i);
        const std::string entry =
            "velpack: error: " + Path("p.bin") + ": entry " + std::to_string(i) + " (" + name + "): ";
        EXPECT_EQ(Read("out/" + name), Bytes({static_cast<uint8_t>('0' + i)}));
        const std::string kept = FormatFileTime(Time("out/" + name));
        if (!cases[i].problem.empty()) {
            reported += entry + cases[i].problem + " is not a valid file time; written without it\n";
            // Written now, not at a made-up time.
            EXPECT_GE(Time("out/" + name), before.fileTime);
        } else if (cases[i].listed != "-" && kept != cases[i].listed) {
            // A time the file system here cannot hold (ext4 keeps 1901 to 2446).
            reported += entry + "time " + cases[i].listed + " cannot be kept here; the file has " + kept + "\n";
        }
    }
    EXPECT_EQ(extract.err, reported);
}

} // namespace
