/*
 * Unit tests for CtArchive reading containers made of a 32-bit offset of the first record followed
 * by records, each with a header of kRecordHeaderSize bytes, then name, info and data. The Get
 * helper runs GetEntryWithOutcome with sentinel-filled outputs, so a test can tell a written field
 * from an untouched one. A PayloadReports object in each test collects reports, and the tests
 * expect none. The checkword tests compare the reader's block-wise sum against PlainCheckword, a
 * byte-by-byte version. The walk tests feed malformed headers, sizes and offsets and expect a
 * refusal that writes nothing.
 */
#include "archive/archive.h"
#include "entry_read.h"
#include "tests/archive/log_capture.h"
#include "tests/archive/stream_encoder.h"
#include "tests/payload_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using vel_test::Bytes;
using vel_test::GetInt32;
using vel_test::MakeContainer;
using vel_test::MakeRecord;
using vel_test::PutInt32;
using vel_test::TestEntry;
using namespace vel_format;

namespace {

// Copies every character of s as a byte, embedded zeros included, because the length comes from
// the std::string and not from a terminator.
Bytes Bytes_(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A container with a plain 4-byte head (record 0 right behind the offset).
Bytes Container(const std::vector<Bytes>& records, int32_t firstOffset = 4) {
    // The head is never shorter than 4 bytes; a firstOffset above 4 leaves zero bytes between the
    // offset field and record 0. For example, firstOffset 8 gives 8 bytes with records from byte
    // 8. A smaller or negative offset still puts records at byte 4 while the field claims
    // otherwise.
    Bytes c(static_cast<size_t>(firstOffset > 4 ? firstOffset : 4), 0);
    PutInt32(c, 0, firstOffset);
    for (const Bytes& r : records)
        c.insert(c.end(), r.begin(), r.end());
    return c;
}

// Each default is a sentinel, so a field still holding -1, "?" or -12345 after a read was never
// written.
struct Read {
    int result = -1;
    std::string name = "?";
    std::string info = "?";
    int32_t dataSize = -12345;
    int badCheckword = -1;
    std::string report;
};

// GetEntry with names and size only; the container is an exact allocation so
// that a read past it is caught by the sanitizer.
Read Get(const Bytes& container, int32_t index) {
    // Declared before the read so that it catches whatever the read reports; Only() is expected to
    // be empty.
    PayloadReports reports;
    Bytes exact(container);
    // An empty container is passed as a null pointer with size 0 rather than as the data pointer
    // of an empty vector.
    CtArchive archive(exact.empty() ? nullptr : exact.data(), static_cast<int32_t>(exact.size()));
    Read r;
    char name[64];
    char info[128];
    std::memset(name, '?', sizeof name);
    std::memset(info, '?', sizeof info);
    // Both buffers read "?" until written, while the '?' bytes behind the terminator show a write
    // that forgot to terminate.
    name[1] = info[1] = 0;
    CtDataOutcome outcome;
    r.result =
        GetEntryWithOutcome(archive, index, name, sizeof name, info, sizeof info, nullptr, &r.dataSize, &outcome);
    // 1 exactly when the outcome reports a checkword mismatch, 0 for success and for every other
    // failure.
    r.badCheckword = (outcome.status == kStatusBadCheckword);
    r.name = name;
    r.info = info;
    r.report = reports.Only();
    return r;
}

TEST(Checkword, WorkedValues) {
    Bytes abc = MakeRecord({"a", "b", Bytes_("c"), 0});
    EXPECT_EQ(GetInt32(abc, 0), 27);
    // Traced through PlainCheckword: size 27 + method 0 + name length 1 + info length 1 + (97*1 +
    // 98*2 + 99*3 = 590) = 619 = 0x26B, and its complement is 0xFFFFFD94.
    EXPECT_EQ(CtArchiveEntry(abc.data()).Checkword(), 0xFFFFFD94u);
    Bytes empty = MakeRecord({"", "", {}, 0});
    // A bare header has size 24 and nothing behind it, so the total is 24 and the complement is
    // 0xFFFFFFE7.
    EXPECT_EQ(CtArchiveEntry(empty.data()).Checkword(), 0xFFFFFFE7u);
    // 0xFF counts 255 (weight 1): NOT (25 + 255).
    Bytes high = MakeRecord({"", "", Bytes{0xFF}, 0});
    EXPECT_EQ(CtArchiveEntry(high.data()).Checkword(), ~uint32_t(25 + 255));
    // The data size field is not part of it; the method is.
    Bytes resized = abc;
    PutInt32(resized, kRecordDataSizeOffset, 999);
    // Changing the data size field to 999 leaves the checkword at the same value as before.
    EXPECT_EQ(CtArchiveEntry(resized.data()).Checkword(), 0xFFFFFD94u);
    Bytes other = abc;
    PutInt32(other, kRecordMethodOffset, 1);
    // The method field is added as a value: 1 raises the total to 620, so the complement drops by
    // one.
    EXPECT_EQ(CtArchiveEntry(other.data()).Checkword(), 0xFFFFFD93u);
}

// The checkword computed plainly, byte by byte: the oracle of the block-wise
// sum, kept apart from the reader on purpose.
uint32_t PlainCheckword(const Bytes& record) {
    // The oracle: bytes from the header's end up to the record size, each weighted by its position
    // modulo kCheckwordWeightPeriod plus 1. The total adds the size, method, name length and info
    // length fields and is complemented. Every addition wraps modulo 2^32.
    const int32_t size = GetInt32(record, kRecordSizeOffset);
    uint32_t sum = 0;
    for (int32_t i = kRecordHeaderSize; i < size; ++i)
        sum += uint32_t(record[i]) * uint32_t((i - kRecordHeaderSize) % kCheckwordWeightPeriod + 1);
    uint32_t total = uint32_t(size) + uint32_t(GetInt32(record, kRecordMethodOffset)) +
                     uint32_t(GetInt32(record, kRecordNameLengthOffset)) +
                     uint32_t(GetInt32(record, kRecordInfoLengthOffset)) + sum;
    return ~total;
}

// The block-wise sum equals the plain one at every length around its blocks
// (16 bytes, 256 blocks per lane flush), with all bytes at 255 to test carries.
TEST(Checkword, MatchesThePlainSumAtEveryShape) {
    // A fixed seed, so a failing length repeats in each run.
    std::mt19937 random(5);
    // The lengths sit on and beside the 16-byte blocks and the 4096-byte lane flush (16 * 256). 16
    // * 256 * 3 + 9 = 12297 crosses three flushes with a tail.
    for (int32_t length : {0, 1, 15, 16, 17, 31, 32, 4095, 4096, 4097, 16 * 256 * 3 + 9, 100000}) {
        for (int fill = 0; fill < 2; ++fill) {
            Bytes data(static_cast<size_t>(length));
            for (uint8_t& b : data)
                b = fill ? 0xFF : static_cast<uint8_t>(random());
            Bytes record = MakeRecord({"", "", data, 0});
            EXPECT_EQ(CtArchiveEntry(record.data()).Checkword(), PlainCheckword(record)) << length;
            // The portable sum and CtCheckwordSum must agree on the same bytes at every length,
            // apart from the record wrapper.
            EXPECT_EQ(CtCheckwordSumPortable(data.data(), length), CtCheckwordSum(data.data(), length)) << length;
        }
    }
}

// A record whose texts and data lie apart: the sums of its parts, each at
// its place, give the checkword of the whole, wherever it is cut.
TEST(Checkword, PartsAtTheirPlaceAddUpToTheWhole) {
    std::mt19937 random(9);
    Bytes data(5000);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(random());
    Bytes record = MakeRecord({"name", "info", data, 0});
    // behind is the first byte after the header, and length counts name, info and data together: 4
    // + 4 + 5000 = 5008.
    const uint8_t* behind = record.data() + kRecordHeaderSize;
    const auto length = static_cast<int32_t>(record.size()) - kRecordHeaderSize;
    for (int32_t cut : {0, 1, 7, 15, 16, 17, 255, 4096, 4097, length - 1, length}) {
        // The third argument is the position where the weights start, so the second part is
        // weighted as if it lay at cut; cuts 0 and length make one part empty.
        uint32_t sum = CtCheckwordSumAt(behind, cut, 0) + CtCheckwordSumAt(behind + cut, length - cut, cut);
        EXPECT_EQ(CtRecordCheckwordOfSum(record.data(), static_cast<int32_t>(record.size()), sum),
                  PlainCheckword(record))
            << cut;
    }
}

struct WalkCase {
    const char* what;
    Bytes container;
    int32_t index;
    int result;
};

TEST(GetEntry, Walk) {
    const Bytes a = MakeRecord({"a", "b", Bytes_("c"), 0});
    const Bytes e = MakeRecord({"", "", {}, 0});
    // a takes 27 bytes (24 + 1 + 1 + 1) and e takes 24, so two is 55 bytes with records at 4 and
    // 31.
    const Bytes two = Container({a, e});
    // The middle record is 24 zero bytes, so its size field reads 0.
    Bytes zeroSize = Container({a, Bytes(kRecordHeaderSize, 0), e});
    Bytes negative = Container({a, e});
    PutInt32(negative, 4, -27); // record 0's size: would walk backwards
    Bytes small = Container({a, e});
    PutInt32(small, 4 + 27, 12); // record 1's size below its header
    Bytes past = Container({a, e});
    // Record 1 starts at 31 with 24 bytes left; size 25 reaches one byte past byte 55.
    PutInt32(past, 4 + 27, 25); // record 1 one byte past the end
    Bytes hugeSize = Container({a, e});
    PutInt32(hugeSize, 4 + 27, INT32_MAX);
    Bytes negativeName = Container({a});
    PutInt32(negativeName, 4 + kRecordNameLengthOffset, -1);
    Bytes negativeInfo = Container({a});
    PutInt32(negativeInfo, 4 + kRecordInfoLengthOffset, -1);
    Bytes textsTooLong = Container({a});
    PutInt32(textsTooLong, 4 + kRecordInfoLengthOffset, 3); // 24 + 1 + 3 > 27
    Bytes textsWrap = Container({a});
    // Each length alone exceeds the record, and their 32-bit sum wraps negative, so a check on the
    // sum alone would pass.
    PutInt32(textsWrap, 4 + kRecordNameLengthOffset, INT32_MAX);
    PutInt32(textsWrap, 4 + kRecordInfoLengthOffset, INT32_MAX);
    Bytes negativeOffset = two;
    PutInt32(negativeOffset, 0, -4);
    Bytes hugeOffset = two;
    PutInt32(hugeOffset, 0, INT32_MAX - 10);
    // Each case expects 1 or 0 from GetEntry. The last case has offset 0, so record 0 starts at
    // byte 0 and its size field is the offset field itself, which is 0.
    const WalkCase cases[] = {
        {"first entry", two, 0, 1},
        {"second entry", two, 1, 1},
        {"behind the last entry: 24 bytes no longer fit", two, 2, 0},
        {"negative index", two, -1, 0},
        {"lowest index", two, INT32_MIN, 0},
        {"first offset + 24 past the end", Container({}, 4), 0, 0},
        {"header one byte short", Bytes(two.begin(), two.begin() + 4 + 27 + 23), 1, 0},
        {"record size 0 ends the walk", zeroSize, 1, 0},
        {"entries behind a record size 0 are gone", zeroSize, 2, 0},
        {"entry before a record size 0", zeroSize, 0, 1},
        {"negative record size", negative, 0, 0},
        {"negative record size before the index", negative, 1, 0},
        {"record size below 24", small, 1, 0},
        {"record past the container", past, 1, 0},
        {"record past the container ends the walk", past, 2, 0},
        {"record size near 2^31", hugeSize, 1, 0},
        {"entry before a bad record", past, 0, 1},
        {"negative name length", negativeName, 0, 0},
        {"negative info length", negativeInfo, 0, 0},
        {"texts longer than the record", textsTooLong, 0, 0},
        {"texts whose sum wraps", textsWrap, 0, 0},
        {"negative first offset", negativeOffset, 0, 0},
        {"first offset near 2^31", hugeOffset, 0, 0},
        {"empty container", Bytes{}, 0, 0},
        {"three bytes", Bytes{27, 0, 0}, 0, 0},
        {"offset 0: the offset is the record size 0", Bytes(40, 0), 0, 0},
    };
    for (const WalkCase& c : cases) {
        Read r = Get(c.container, c.index);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.report, "") << c.what;
        if (c.result == 0) {
            // A refused read must leave the data size at its sentinel; only successes write it.
            EXPECT_EQ(r.dataSize, -12345) << c.what;
        }
    }
    EXPECT_EQ(Get(two, 0).name, "a");
    EXPECT_EQ(Get(two, 0).info, "b");
    EXPECT_EQ(Get(two, 0).dataSize, 1);
    EXPECT_EQ(Get(two, 1).name, "");
    EXPECT_EQ(Get(two, 1).info, "");
    EXPECT_EQ(Get(two, 1).dataSize, 0);
    CtArchive none(nullptr, 100);
    // A null container is refused even with a non-zero size, with every output pointer null.
    EXPECT_EQ(none.GetEntry(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
}

// The whole walk tells a container whose records end where it ends from one
// whose walk stops at something malformed.
TEST(WalkToEnd, EndsExactlyOrAtSomethingMalformed) {
    const Bytes a = MakeRecord({"a", "b", Bytes_("c"), 0});
    const Bytes e = MakeRecord({"", "", {}, 0});
    const Bytes two = Container({a, e});
    Bytes zeroPadding = two;
    // 30 zero bytes behind record 1 read as a record of size 0, followed by zero padding.
    zeroPadding.resize(two.size() + 30, 0);
    Bytes notPadding = zeroPadding;
    notPadding.back() = 1;
    Bytes negative = two;
    PutInt32(negative, 4 + 27, -24);
    Bytes past = two;
    PutInt32(past, 4 + 27, 25);
    Bytes textsTooLong = two;
    // A record that fails its text-length check is not counted, so the expected count is 0.
    PutInt32(textsTooLong, 4 + kRecordInfoLengthOffset, 3);
    Bytes hugeOffset = two;
    PutInt32(hugeOffset, 0, INT32_MAX - 10);
    Bytes trailing = two;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Bytes container;
        int sound;
        int32_t count;
    } cases[] = {
        {"last record ends at the container's end", two, 1, 2},
        {"packer head, no records", MakeContainer({}), 1, 0},
        {"record size 0, then only zeros", zeroPadding, 1, 2},
        {"record size 0, then a non-zero byte", notPadding, 0, 2},
        {"a byte behind the last record", trailing, 0, 2},
        {"cut inside the last record", Bytes(two.begin(), two.end() - 1), 0, 1},
        {"cut inside a header", Bytes(two.begin(), two.begin() + 4 + 27 + 10), 0, 1},
        {"negative record size", negative, 0, 1},
        {"record past the container", past, 0, 1},
        {"texts longer than the record", textsTooLong, 0, 0},
        {"first offset past the end", hugeOffset, 0, 0},
        {"three bytes", Bytes{27, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        CtArchive archive(c.container.data(), static_cast<int32_t>(c.container.size()));
        int32_t count = -1;
        // The count is written on failure too, holding the records accepted before the stop.
        EXPECT_EQ(archive.WalkToEnd(&count), c.sound) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
    // A null container with a null count pointer returns 0.
    EXPECT_EQ(CtArchive(nullptr, 0).WalkToEnd(nullptr), 0);
}

TEST(GetEntry, PackerHeadAndLastRecordAtTheEnd) {
    const Bytes c = MakeContainer(
        {{"setup.zep", "\r\nDWCL=1", Bytes_("Install=Quenda\r\n"), 0}, {"AutoInst_a.exe", "", Bytes_("MZ"), 1}});
    // MakeContainer writes kContainerHeadSize as the first offset, so record 0 starts behind that
    // head rather than at byte 4.
    EXPECT_EQ(GetInt32(c, 0), kContainerHeadSize);
    EXPECT_EQ(Get(c, 0).name, "setup.zep");
    EXPECT_EQ(Get(c, 0).info, "\r\nDWCL=1");
    EXPECT_EQ(Get(c, 1).name, "AutoInst_a.exe");
    EXPECT_EQ(Get(c, 2).result, 0);
}

struct DamageCase {
    const char* what;
    size_t offset;
    int32_t value;
};

TEST(GetEntry, ChecksumMismatchSaysSoAndWritesNothing) {
    const Bytes good = Container({MakeRecord({"a", "b", Bytes_("c"), 0})});
    const DamageCase cases[] = {
        {"checkword field", 4 + 4, 0},
        {"storage method", 4 + 8, 1},
        {"name length", 4 + kRecordNameLengthOffset, 0},
    };
    for (const DamageCase& c : cases) {
        Bytes bad = good;
        PutInt32(bad, c.offset, c.value);
        Read r = Get(bad, 0);
        EXPECT_EQ(r.result, 0) << c.what;
        EXPECT_EQ(r.badCheckword, 1) << c.what;
        EXPECT_EQ(r.report, "") << c.what;
        EXPECT_EQ(r.name, "?") << c.what;
        EXPECT_EQ(r.info, "?") << c.what;
        EXPECT_EQ(r.dataSize, -12345) << c.what;
    }
    // Flipping bit 0 of any single byte behind the header, in the texts or the data, must be
    // caught as a checkword mismatch.
    for (size_t at = 4 + kRecordHeaderSize; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        EXPECT_EQ(Get(bad, 0).badCheckword, 1) << at;
    }
    // A damaged entry ends an enumeration; the one before it stays readable.
    Bytes second = Container({MakeRecord({"x", "", {}, 0}), MakeRecord({"a", "b", Bytes_("c"), 0})});
    // Bit 5 of record 1's last data byte is flipped, so only record 1 fails its checkword.
    second.back() ^= 0x20;
    EXPECT_EQ(Get(second, 0).result, 1);
    EXPECT_EQ(Get(second, 1).result, 0);
}

struct TextCase {
    const char* what;
    int32_t method;
    int capacity;
    std::string expected; // "?" when the buffer must stay as it was
};

TEST(GetEntry, Texts) {
    std::string name70;
    for (int i = 0; i < 70; ++i)
        name70.push_back(static_cast<char>('A' + i % 26));
    const TextCase cases[] = {
        {"70 bytes into 64", 0, 64, name70.substr(0, 63)},
        {"inverted, method 1", 1, 64, name70.substr(0, 63)},
        {"inverted, method 3", 3, 64, name70.substr(0, 63)},
        {"method 5 inverts (bit 0)", 5, 64, name70.substr(0, 63)},
        {"method 4 does not", 4, 64, name70.substr(0, 63)},
        {"capacity 1", 0, 1, ""},
        {"capacity 0 writes nothing", 0, 0, "?"},
        {"negative capacity writes nothing", 0, -5, "?"},
        {"capacity one above the length", 0, 71, name70},
    };
    for (const TextCase& c : cases) {
        // Methods above 3 are built by hand: the helper only encodes 0..3.
        TestEntry entry{name70, "info", Bytes_("d"), c.method > 3 ? 0 : c.method};
        Bytes record = MakeRecord(entry);
        if (c.method > 3) {
            // With bit 0 set, the 70 name bytes and 4 info bytes are inverted. Seal then runs
            // after the method change, so the record passes its checkword.
            if (c.method & 1)
                for (size_t i = kRecordHeaderSize; i < kRecordHeaderSize + 70 + 4; ++i)
                    record[i] = static_cast<uint8_t>(~record[i]);
            PutInt32(record, kRecordMethodOffset, c.method);
            vel_payload::Seal(record);
        }
        Bytes container = Container({record});
        CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
        char name[80];
        std::memset(name, 0, sizeof name);
        // The buffer reads "?" unless written, which shows that capacities 0 and below write
        // nothing.
        name[0] = '?';
        EXPECT_EQ(archive.GetEntry(0, name, c.capacity, nullptr, 0, nullptr, nullptr), 1) << c.what;
        EXPECT_EQ(std::string(name), c.expected) << c.what;
    }
    // Zero bytes inside a stored text are copied, not ends.
    Bytes withZero = Container({MakeRecord({std::string("a\0b", 3), std::string("\0i", 2), {}, 1})});
    CtArchive archive(withZero.data(), static_cast<int32_t>(withZero.size()));
    char name[8], info[8];
    std::memset(name, 'x', sizeof name);
    std::memset(info, 'x', sizeof info);
    ASSERT_EQ(archive.GetEntry(0, name, 8, info, 8, nullptr, nullptr), 1);
    // The stored zero is copied through and the terminator follows the stored length, not the
    // first zero.
    EXPECT_EQ(std::string(name, 4), std::string("a\0b\0", 4));
    EXPECT_EQ(std::string(info, 3), std::string("\0i\0", 3));
}

struct DataCase {
    const char* what;
    int32_t method;
    std::string data;
    int32_t capacity;
    std::string expected; // buffer's first capacity + 2 bytes
    int restored;
};

TEST(GetEntry, Data) {
    const std::string x = "0123456789";
    const DataCase cases[] = {
        {"plain, capacity = size: a zero behind", 0, x, 10, x + std::string(1, '\0') + "#", 1},
        {"inverted", 1, x, 10, x + std::string(1, '\0') + "#", 1},
        {"compressed", 2, x, 10, x + "##", 1},
        {"compressed, inverted texts", 3, x, 10, x + "##", 1},
        {"capacity one below: nothing", 0, x, 9, std::string(11, '#'), 0},
        {"compressed, capacity one below: nothing", 2, x, 9, std::string(11, '#'), 0},
        {"plain, larger capacity copies stored bytes only", 0, x, 12, x + std::string(1, '\0') + "###", 1},
        {"compressed, larger capacity restores data size", 2, x, 12, x + "####", 1},
        {"empty data", 0, "", 0, std::string(1, '\0') + "#", 1},
    };
    for (const DataCase& c : cases) {
        Bytes container = MakeContainer({{"n", "i", Bytes_(c.data), c.method}});
        CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
        // Two extra '#' bytes show any write past the capacity.
        std::string buffer(static_cast<size_t>(c.capacity) + 2, '#');
        // In: the buffer's capacity. Out: the entry's data size, which equals the data length in
        // every case here.
        int32_t size = c.capacity;
        CtDataOutcome outcome;
        EXPECT_EQ(GetEntryWithOutcome(archive, 0, nullptr, 0, nullptr, 0, reinterpret_cast<uint8_t*>(&buffer[0]), &size,
                                      &outcome),
                  1)
            << c.what;
        EXPECT_EQ(size, static_cast<int32_t>(c.data.size())) << c.what;
        EXPECT_EQ(buffer, c.expected) << c.what;
        EXPECT_NE(outcome.status, kStatusDataNotRead) << c.what;
        EXPECT_EQ(outcome.Restored(), c.restored) << c.what;
    }
}

TEST(GetEntry, SizeQueryAndMethodAboveThree) {
    Bytes record = MakeRecord({"n", "i", Bytes_("abc"), 0});
    PutInt32(record, kRecordMethodOffset, 7);
    // The loop inverts every byte behind the header, data included; only the texts are read back.
    for (size_t i = kRecordHeaderSize; i < record.size(); ++i) // bit 0 set: texts are inverted
        record[i] = static_cast<uint8_t>(~record[i]);
    vel_payload::Seal(record);
    Bytes container = Container({record});
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    char name[8] = "?";
    uint8_t data[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    int32_t size = 3;
    CtDataOutcome outcome;
    PayloadReports reports;
    EXPECT_EQ(GetEntryWithOutcome(archive, 0, name, 8, nullptr, 0, data, &size, &outcome), 1);
    EXPECT_STREQ(name, "n");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(data[0], '#');
    // An unknown method still gives the name and size; the data stays untouched.
    EXPECT_EQ(outcome.status, kStatusUnknownMethod);
    EXPECT_EQ(outcome.Restored(), 0);
    EXPECT_EQ(reports.Only(), "");
    // Size query: nothing but the size.
    size = 0;
    EXPECT_EQ(GetEntryWithOutcome(archive, 0, nullptr, 0, nullptr, 0, nullptr, &size, &outcome), 1);
    EXPECT_EQ(size, 3);
    // No data buffer was given, so the outcome says the data was not read.
    EXPECT_EQ(outcome.status, kStatusDataNotRead);
    // A data buffer without dataSize produces nothing.
    EXPECT_EQ(archive.GetEntry(0, nullptr, 0, nullptr, 0, data, nullptr), 1);
    EXPECT_EQ(data[0], '#');
}

// A stream that cannot be restored still gives 1 and the data size; the buffer
// keeps its zeros, and the outcome tells the caller.
TEST(GetEntry, RefusedStreamStillSucceedsButSaysSo) {
    // The stored stream below replaces the compressed form of "abcdef" for method 3.
    const Bytes badStream = {0x40, 0xFE, 0xFE, 0x02, 0x01};
    TestEntry entry{"f.txt", "", Bytes_("abcdef"), 3};
    entry.stored = badStream;
    Bytes container = MakeContainer({entry});
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    PayloadReports reports;
    Bytes buffer(16, 0);
    int32_t size = 6;
    CtDataOutcome outcome;
    EXPECT_EQ(GetEntryWithOutcome(archive, 0, nullptr, 0, nullptr, 0, buffer.data(), &size, &outcome), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(buffer, Bytes(16, 0));
    EXPECT_EQ(reports.Only(), "");
    // 61 is the decompressor's refusal code for this stream.
    EXPECT_EQ(outcome.status, 61);
    EXPECT_EQ(outcome.Restored(), 0);
    // A stream that restores fewer bytes than the data size is no failure of
    // the decompressor, but not the whole data either.
    const Bytes shortStream = {0x00, 'a', 'b'};
    entry.stored = shortStream;
    container = MakeContainer({entry});
    CtArchive shortArchive(container.data(), static_cast<int32_t>(container.size()));
    size = 6;
    EXPECT_EQ(GetEntryWithOutcome(shortArchive, 0, nullptr, 0, nullptr, 0, buffer.data(), &size, &outcome), 1);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.produced, 2);
    // Restored() is 0 whenever fewer bytes than the data size came out, even with status 0.
    EXPECT_EQ(outcome.Restored(), 0);
}

// The callers' pattern: size query with a 64-byte name, then a zero-filled
// block of size + 10 for the data; over every storage method and a mix of data.
TEST(GetEntry, EnumerationOfAMixedPayload) {
    std::mt19937 random(3);
    std::vector<TestEntry> entries;
    for (int i = 0; i < 12; ++i) {
        Bytes data(static_cast<size_t>(random() % 3000));
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(i % 3 == 0 ? random() : "abcabd  "[random() % 8]);
        // Storage methods cycle through 0 to 3 with i % 4.
        entries.push_back({"file" + std::to_string(i) + ".bin", "\r\nDWCL=" + std::to_string(i), data, i % 4});
    }
    Bytes container = MakeContainer(entries);
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    PayloadReports reports;
    int32_t index = 0;
    for (;; ++index) {
        char name[64];
        int32_t size = 0;
        // The size query ends the loop at the first index GetEntry refuses, so exactly 12 entries
        // must be read.
        if (!archive.GetEntry(index, name, sizeof name, nullptr, 0, nullptr, &size))
            break;
        // Ten zero bytes beyond the size leave room for the terminator that plain methods write at
        // block[size].
        Bytes block(static_cast<size_t>(size) + 10, 0);
        int32_t capacity = size;
        CtDataOutcome outcome;
        ASSERT_EQ(GetEntryWithOutcome(archive, index, name, sizeof name, nullptr, 0, block.data(), &capacity, &outcome),
                  1);
        EXPECT_EQ(std::string(name), entries[index].name);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + size), entries[index].data) << index;
        // Nothing beyond block[size] may become non-zero.
        EXPECT_EQ(Bytes(block.begin() + size, block.end()), Bytes(10, 0)) << index;
        EXPECT_EQ(outcome.Restored(), 1) << index;
    }
    EXPECT_EQ(index, 12);
    EXPECT_EQ(reports.Only(), "");
}

} // namespace

namespace {

// A negative data size field (outside the checkword) gives no room: nothing is
// written, not even the terminator of methods 0 and 1, and a compressed
// stream is refused as a bad argument instead of being restored.
TEST(GetEntry, NegativeDataSizeWritesNothing) {
    const Bytes stream = {0x00, 'a', 'b'};
    const struct {
        int32_t method;
        int32_t failureCode;
    } cases[] = {{0, 0}, {1, 0}, {2, 78}, {3, 78}};
    for (const auto& c : cases) {
        TestEntry entry{"n", "", Bytes_("ab"), c.method};
        if (c.method >= kMethodCompressed)
            entry.stored = stream;
        Bytes container = MakeContainer({entry});
        // The data size field lies outside the checkword, so the record still validates with -5 in
        // it.
        PutInt32(container, kContainerHeadSize + kRecordDataSizeOffset, -5);
        CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
        PayloadReports reports;
        Bytes buffer(8, '#');
        // A negative capacity, matching the field.
        int32_t size = -5;
        CtDataOutcome outcome;
        EXPECT_EQ(GetEntryWithOutcome(archive, 0, nullptr, 0, nullptr, 0, buffer.data(), &size, &outcome), 1)
            << c.method;
        EXPECT_EQ(size, -5) << c.method;
        EXPECT_EQ(buffer, Bytes(8, '#')) << c.method;
        EXPECT_EQ(outcome.Restored(), 0) << c.method;
        EXPECT_EQ(outcome.status, c.failureCode) << c.method;
        EXPECT_EQ(reports.Only(), "") << c.method;
    }
}

} // namespace
