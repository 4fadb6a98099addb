// Payload writing and reading: layout, checkwords, texts, times, refusals,
// checked against the launcher's own reader.
#include "archive/archive.h"
#include "archive/format.h"
#include "tests/test_data.h"
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/payload/names.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vel_format;

using namespace velpack;

namespace {

// Gives the string's own bytes, with no terminator added, so a name or text can be compared with
// the bytes of a record.
Bytes Of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An entry with its data in memory; the source path is "src/" plus the name, and the packer quotes
// that path in its refusals, as the name test below expects.
PackEntry Entry(const std::string& name, Bytes data, uint64_t time = 0x01D0000012345678ull) {
    PackEntry e;
    e.name = name;
    e.data = std::move(data);
    e.fileTime = time;
    e.source = "src/" + name;
    return e;
}

// Reads four bytes at any offset through memcpy, so the offset need not be aligned; the value
// comes out in the host's byte order.
int32_t Int(const Bytes& b, size_t at) {
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Data of every kind the packer meets.
std::vector<PackEntry> Assortment() {
    // Covers empty, one byte, long zero and letter runs, every byte value, random bytes and
    // install text, with the two extreme times 0 and all ones, and a name holding the Windows-1252
    // bytes E9 and 80.
    return {
        Entry("empty", {}),
        Entry("one", {0xFF}),
        Entry("zeros.bin", Bytes(100000, 0)),
        Entry("run.bin", Bytes(5000, 'x')),
        Entry("all256.bin", test_data::AllValues(3)),
        Entry("random.bin", test_data::Random(70000, 7)),
        Entry("setup.zep", test_data::InstallLines(40000, 7), 0xFFFFFFFFFFFFFFFFull),
        Entry("AutoInst_1.exe", Of("MZ\x90"), 0),
        Entry("caf\xE9 \x80.txt", Of("accents")),
    };
}

// The expected values are the complement of a sum: the empty record gives ~24 = 0xFFFFFFE7, and
// the first record gives ~(27 + 2 + 97 + 196 + 3 * 99) = ~619 = 0xFFFFFD94, where the last byte's
// term is three times its value.
TEST(Checkword, WorkedExamples) {
    // Size 27, method 0, "a", "b", "c"; and an empty record of size 24.
    Bytes r = {27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(RecordCheckword(r.data(), 27), 0xFFFFFD94u);
    Bytes empty(24, 0);
    empty[0] = 24;
    EXPECT_EQ(RecordCheckword(empty.data(), 24), 0xFFFFFFE7u);
    r[26] = 0xFF; // counts as 255, never -1
    EXPECT_EQ(RecordCheckword(r.data(), 27), ~static_cast<uint32_t>(27 + 2 + 97 + 196 + 3 * 255));
}

// With time 0x01D0000012345678, the low half 0x12345678 prints as 305419896 and the high half
// 0x01D00000 as 30408704, the two keys the info text carries.
TEST(Container, LayoutOfHeadAndRecords) {
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({Entry("a", Of("xyz"))}, PackOptions(), &c, &error)) << error;
    // The head's first field is the offset of the first record, which is the head's own size; the
    // rest of the head is zero.
    EXPECT_EQ(Int(c, 0), kContainerHeadSize);
    EXPECT_EQ(Bytes(c.begin() + 4, c.begin() + kContainerHeadSize), Bytes(kContainerHeadSize - 4, 0));
    std::string info = MakeInfoText(0x01D0000012345678ull);
    EXPECT_EQ(info, "VELPACK\r\nDWCL=305419896\r\nDWCH=30408704");
    // One record's size counts its header, the one name byte, the info text and the three data
    // bytes; no end marker follows the last record.
    EXPECT_EQ(Int(c, kContainerHeadSize), static_cast<int32_t>(kRecordHeaderSize + 1 + info.size() + 3));
    EXPECT_EQ(c.size(),
              kContainerHeadSize + kRecordHeaderSize + 1 + info.size() + 3); // last record ends at the last byte
    // Default options give method 0 for this record.
    EXPECT_EQ(Int(c, kContainerHeadSize + kRecordMethodOffset), 0);
    EXPECT_EQ(Int(c, kContainerHeadSize + kRecordNameLengthOffset), 1);
    EXPECT_EQ(Int(c, kContainerHeadSize + kRecordInfoLengthOffset), static_cast<int32_t>(info.size()));
    EXPECT_EQ(Int(c, kContainerHeadSize + kRecordDataSizeOffset), 3);
    // The stored checkword equals one computed again over the whole record, whose size is read
    // from the record's first field.
    EXPECT_EQ(static_cast<uint32_t>(Int(c, kContainerHeadSize + kRecordCheckwordOffset)),
              RecordCheckword(&c[kContainerHeadSize], Int(c, kContainerHeadSize)));
}

// The launcher's info buffer holds 128 bytes, so the text may be at most 127 characters; the keys
// must start right after the first line break, since the first line is never read as a key.
TEST(Container, InfoTextFitsTheLauncherAndKeepsKeysOffTheFirstLine) {
    // The last value puts each half at a 32-bit boundary: high 0x7FFFFFFF, low 0x80000000.
    for (uint64_t t : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFF80000000ull}) {
        std::string info = MakeInfoText(t);
        EXPECT_LE(info.size(), 127u);
        EXPECT_EQ(info.find("DWC"), info.find("\r\n") + 2);
        // Preset to 1 so that time 0 passes only if the reader really writes it.
        uint64_t back = 1;
        ASSERT_TRUE(InfoFileTime(info, &back));
        EXPECT_EQ(back, t);
    }
}

// Every entry read back by the launcher's reader gives the same name, info
// text and data, for every storage choice.
TEST(Container, LauncherReaderGivesBackEveryEntry) {
    for (bool invert : {false, true}) {
        for (bool store : {false, true}) {
            PackOptions options;
            options.invert = invert;
            options.store = store;
            options.threads = 3;
            std::vector<PackEntry> entries = Assortment();
            Bytes c;
            std::string error;
            ASSERT_TRUE(BuildContainer(entries, options, &c, &error)) << error;
            // The launcher's reader takes the container's size as an int32_t.
            CtArchive archive(c.data(), static_cast<int32_t>(c.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                SCOPED_TRACE(entries[i].name);
                char name[64];
                char info[128];
                int32_t size = 0;
                // The name buffer of 64 bytes holds the longest accepted name, 63 bytes, and its
                // terminator.
                ASSERT_EQ(archive.GetEntry(static_cast<int32_t>(i), name, 64, nullptr, 0, nullptr, &size), 1);
                EXPECT_EQ(std::string(name), entries[i].name);
                ASSERT_EQ(size, static_cast<int32_t>(entries[i].data.size()));
                // Ten spare bytes lie beyond the data, but the capacity handed over is the exact
                // size, so a read that needed more room would not fit.
                Bytes data(static_cast<size_t>(size) + 10, 0);
                CtEntryRead read;
                read.info = info;
                read.infoCapacity = sizeof info;
                read.data = data.data();
                read.dataCapacity = size;
                ASSERT_EQ(archive.ReadEntry(static_cast<int32_t>(i), &read), 1);
                EXPECT_EQ(read.outcome.Restored(), 1);
                EXPECT_EQ(Bytes(data.begin(), data.begin() + size), entries[i].data);
                EXPECT_EQ(std::string(info), MakeInfoText(entries[i].fileTime));
                const uint8_t* record = archive.FindRecord(static_cast<int32_t>(i));
                // Bit 0 of the method follows the invert option, and storing keeps the method
                // below 2.
                int32_t method = CtArchiveEntry(record).Method();
                EXPECT_EQ((method & 1) != 0, invert);
                if (store) {
                    EXPECT_LT(method, 2);
                }
            }
            // An index one past the last entry gives 0, not an entry.
            EXPECT_EQ(archive.GetEntry(static_cast<int32_t>(entries.size()), nullptr, 0, nullptr, 0, nullptr, nullptr),
                      0);

            // And the packer's own walk agrees.
            ContainerWalk walk(c.data(), c.size());
            RecordView r;
            std::string problem;
            size_t n = 0;
            while (walk.Next(&r, &problem) == WalkResult::kEntry) {
                Bytes data;
                std::string reason;
                ASSERT_TRUE(DecodeRecord(r, &data, &reason)) << reason;
                EXPECT_EQ(data, entries[n].data);
                EXPECT_EQ(RecordName(r), entries[n].name);
                ++n;
            }
            EXPECT_EQ(n, entries.size());
            // No bytes are left over after the last record, matching the layout test's last record
            // ending at the last byte.
            EXPECT_EQ(walk.Leftover(), 0);
        }
    }
}

// Workers may finish out of order, but the output must not depend on their number.
TEST(Container, SameInputsSameBytesWhateverTheThreads) {
    Bytes one;
    Bytes many;
    std::string error;
    PackOptions a;
    a.threads = 1;
    PackOptions b;
    b.threads = 8;
    ASSERT_TRUE(BuildContainer(Assortment(), a, &one, &error));
    ASSERT_TRUE(BuildContainer(Assortment(), b, &many, &error));
    EXPECT_EQ(one, many);
}

// No entries give the head alone, and the launcher finds no entry 0 in it.
TEST(Container, EmptyPayloadIsTheHeadAlone) {
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({}, PackOptions(), &c, &error));
    EXPECT_EQ(c.size(), static_cast<size_t>(kContainerHeadSize));
    CtArchive archive(c.data(), kContainerHeadSize);
    EXPECT_EQ(archive.GetEntry(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
}

// The limit is 63 bytes: 64 is refused with the source path in the message, and 63 is accepted.
TEST(Container, RefusesANameTooLongForTheLauncher) {
    Bytes c;
    std::string error;
    EXPECT_FALSE(BuildContainer({Entry(std::string(64, 'n'), {})}, PackOptions(), &c, &error));
    EXPECT_EQ(error, "src/" + std::string(64, 'n') + ": name is longer than 63 bytes");
    EXPECT_TRUE(BuildContainer({Entry(std::string(63, 'n'), {})}, PackOptions(), &c, &error));
}

// Each case writes value as a four-byte field at offset in a good container and expects the walk
// to refuse with problem.
struct BrokenCase {
    const char* what;
    size_t offset;
    int32_t value;
    const char* problem;
};

TEST(Walk, BrokenRecordsAreReportedNotRead) {
    Bytes good;
    std::string error;
    ASSERT_TRUE(BuildContainer({Entry("a", Of("1234")), Entry("b", Of("5678"))}, PackOptions(), &good, &error));
    // 23 is one byte short of the 24-byte empty record in the checkword example; INT32_MAX as a
    // name length would overflow when added to the info length.
    const BrokenCase cases[] = {
        {"negative size", kContainerHeadSize, -5, "record size -5 runs outside the container"},
        {"size below the header", kContainerHeadSize, 23, "record size 23 runs outside the container"},
        {"size past the end", kContainerHeadSize, 100000, "record size 100000 runs outside the container"},
        {"name past the record", kContainerHeadSize + kRecordNameLengthOffset, 1000,
         "name and info lengths do not fit in the record"},
        {"negative info", kContainerHeadSize + kRecordInfoLengthOffset, -1,
         "name and info lengths do not fit in the record"},
        {"lengths overflowing", kContainerHeadSize + kRecordNameLengthOffset, INT32_MAX,
         "name and info lengths do not fit in the record"},
        {"negative data size", kContainerHeadSize + kRecordDataSizeOffset, -2, "data size -2 is negative"},
        {"first offset outside", 0, -1, "the first record offset lies outside the container"},
    };
    for (const BrokenCase& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes c = good;
        std::memcpy(&c[k.offset], &k.value, 4);
        ContainerWalk walk(c.data(), c.size());
        RecordView r;
        std::string problem;
        EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kBroken);
        EXPECT_EQ(problem, k.problem);
        // After a broken record the walk does not try to go on; it only reports the end.
        EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEnd);
    }
}

TEST(Walk, EndsLikeTheLauncher) {
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({Entry("a", Of("1")), Entry("b", Of("2"))}, PackOptions(), &c, &error));
    RecordView r;
    std::string problem;
    {
        // A record size of 0 ends the walk when only zeros lie behind it; a
        // byte other than zero there is refused, as by the launcher.
        const size_t marker = kContainerHeadSize + static_cast<size_t>(Int(c, kContainerHeadSize));
        Bytes z = c;
        std::fill(z.begin() + static_cast<std::ptrdiff_t>(marker), z.end(), 0);
        z.resize(z.size() + 5000, 0);
        // A dirty byte is put just after the zero size and at the very last byte.
        for (size_t dirty : {size_t{0}, marker + 4, z.size() - 1}) { // 0: none
            SCOPED_TRACE(dirty);
            Bytes d = z;
            if (dirty) {
                d[dirty] = 1;
            }
            ContainerWalk walk(d.data(), d.size());
            EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEntry);
            if (dirty) {
                EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kBroken);
                EXPECT_EQ(problem, "bytes other than zero lie behind the end marker");
            } else {
                EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEnd);
                EXPECT_EQ(walk.Leftover(), 0);
            }
        }
    }
    {
        // A cut container: the leftover bytes are told.
        Bytes cut(c.begin(), c.begin() + kContainerHeadSize + Int(c, kContainerHeadSize) + 10);
        ContainerWalk walk(cut.data(), cut.size());
        EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEntry);
        EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEnd);
        EXPECT_EQ(walk.Leftover(), 10);
    }
    // A container shorter than one four-byte field ends at once, with all its bytes left over.
    for (size_t n : {0u, 1u, 3u}) {
        Bytes tiny(n, 0);
        ContainerWalk walk(tiny.data(), tiny.size());
        EXPECT_EQ(walk.Next(&r, &problem), WalkResult::kEnd);
        EXPECT_EQ(walk.Leftover(), static_cast<int64_t>(n));
    }
}

TEST(Decode, RefusesWhatTheLauncherWouldWriteWrongly) {
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({Entry("a", Of("1234"))}, PackOptions(), &c, &error));
    RecordView r;
    std::string problem;
    ContainerWalk walk(c.data(), c.size());
    ASSERT_EQ(walk.Next(&r, &problem), WalkResult::kEntry);
    Bytes data;
    std::string reason;
    RecordView bad = r;
    // Method 4 is beyond the known methods.
    bad.method = 4;
    EXPECT_FALSE(DecodeRecord(bad, &data, &reason));
    EXPECT_EQ(reason, "storage method 4 is unknown");
    bad = r;
    // Under method 0 the four stored bytes must equal the data size, so 5 is refused.
    bad.dataSize = 5;
    EXPECT_FALSE(DecodeRecord(bad, &data, &reason));
    EXPECT_EQ(reason, "stored size 4 differs from data size 5");
    bad = r;
    bad.method = 2; // "1234" is no stream: flags 0x31 say rank code, run-length
    // Only the failure is checked here; no message is pinned for a bad stream.
    EXPECT_FALSE(DecodeRecord(bad, &data, &reason));
}

TEST(Times, InfoKeysReadLikeTheLauncher) {
    struct Case {
        const char* info;
        bool found;
        uint64_t time;
    };
    // Without a DWCL key the low half is 0; "-1" wraps to 0xFFFFFFFF; the first 15 characters give
    // 123456789012345, which is 2249056121 modulo 2^32; a leading blank and plus sign are
    // accepted.
    const Case cases[] = {
        {"X\r\nDWCL=5\r\nDWCH=1", true, (1ull << 32) | 5},
        {"DWCL=5", false, 0},                                                        // first line: not a key
        {"X\r\ndwch=2", true, 2ull << 32},                                           // folded; low part 0
        {"X\r\nDWCL=3000000000", true, 3000000000ull},                               // above INT32_MAX
        {"X\r\nDWCL=-1", true, 0xFFFFFFFFull},                                       // wraps
        {"X\r\nDWCL=12345678901234567890", true, 123456789012345ull % (1ull << 32)}, // 15 characters
        {"X\r\nDWCL= +7\r\nother", true, 7},
        {"X\r\nNAME=1", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.info);
        uint64_t t = 0;
        EXPECT_EQ(InfoFileTime(k.info, &t), k.found);
        if (k.found) {
            EXPECT_EQ(t, k.time);
        }
    }
    // Behind a zero byte the launcher sees nothing.
    EXPECT_FALSE(InfoFileTime(std::string("X\0\r\nDWCL=5", 10), nullptr));
}

// File times count 100-nanosecond ticks from 1601, and 116444736000000000 of them reach 1970.
TEST(Times, FormattedAsUtc) {
    EXPECT_EQ(FormatFileTime(0), "1601-01-01T00:00:00Z");
    EXPECT_EQ(FormatFileTime(116444736000000000ull), "1970-01-01T00:00:00Z");
    // 9999999 ticks, just under a second, still print as 00 seconds, so the fraction is dropped
    // rather than rounded.
    EXPECT_EQ(FormatFileTime(116444736000000000ull + 951782400ull * 10000000ull + 9999999), "2000-02-29T00:00:00Z");
    // 2100 is not a leap year, so 4107542399 seconds after 1970 is the last second of February 28.
    EXPECT_EQ(FormatFileTime(116444736000000000ull + 4107542399ull * 10000000ull), "2100-02-28T23:59:59Z");
}

// storedOrReason holds the Windows-1252 name when accepted, otherwise the refusal message.
struct NameCase {
    const char* utf8;
    bool accepted;
    const char* storedOrReason;
};

// The euro sign maps to 0x80 and oe to 0x9C; a CJK character has no Windows-1252 byte, and a cut
// sequence and an overlong encoding are refused alike; COM1 is a device name but COM10 is not.
TEST(Names, CheckedAndConverted) {
    const NameCase cases[] = {
        {"setup.zep", true, "setup.zep"},
        {"caf\xC3\xA9.txt", true, "caf\xE9.txt"},
        {"\xE2\x82\xAC\xC5\x93.txt", true, "\x80\x9C.txt"},
        {"\xE4\xB8\xAD.txt", false, "name cannot be written in Windows-1252"},
        {"\xC3(", false, "name cannot be written in Windows-1252"},
        {"\xC0\xAF", false, "name cannot be written in Windows-1252"},
        {".", false, "name is \".\" or \"..\""},
        {"..", false, "name is \".\" or \"..\""},
        {"", false, "name is empty"},
        {"a\\b", false, "name holds one of \\ / : \" < > | ? *"},
        {"a:b", false, "name holds one of \\ / : \" < > | ? *"},
        {"a/b", false, "name holds one of \\ / : \" < > | ? *"},
        {"a?b", false, "name holds one of \\ / : \" < > | ? *"},
        {"a\tb", false, "name holds a control character"},
        {"a\xC2\x81", true, "a\x81"}, // a character on Windows (U+0081), shown escaped
        {"ends.", false, "name ends in a dot or a blank"},
        {"ends ", false, "name ends in a dot or a blank"},
        {"nul.txt", false, "name is a Windows device name"},
        {"COM1", false, "name is a Windows device name"},
        {"conout$", false, "name is a Windows device name"},
        {"COM10", true, "COM10"},
        {".hidden", true, ".hidden"},
    };
    for (const NameCase& k : cases) {
        SCOPED_TRACE(k.utf8);
        std::string stored;
        std::string reason;
        EXPECT_EQ(MakeEntryName(k.utf8, &stored, &reason), k.accepted);
        EXPECT_EQ(k.accepted ? stored : reason, k.storedOrReason);
    }
    std::string stored;
    std::string reason;
    EXPECT_TRUE(MakeEntryName(std::string(63, 'a'), &stored, &reason));
    // Even counted after conversion, 62 letters plus two E9 bytes make 64 bytes, one over the
    // limit.
    EXPECT_FALSE(MakeEntryName(std::string(62, 'a') + "\xC3\xA9\xC3\xA9", &stored, &reason));
    EXPECT_EQ(reason, "name is longer than 63 bytes");
}

TEST(Names, EveryWindows1252CharacterSurvivesTheRoundTrip) {
    // Every byte from 0x20 up, control range 0x80 to 0x9F included, must return unchanged after
    // going to UTF-8 and back.
    for (int b = 0x20; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string back;
        ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(one), &back)) << b;
        EXPECT_EQ(back, one);
    }
    // The key upper-cases E9 to C9, 9A to 8A and FF to 9F, and drops the trailing dots and blanks.
    EXPECT_EQ(NameKey("ab\xE9\x9A\xFF. ."), "AB\xC9\x8A\x9F");
}

} // namespace
