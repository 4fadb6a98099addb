// The index of entries: an archive that carries one answers every call as the
// plain walk does, and sums no record's checkword twice.
#include "archive/entry_index.h"
#include "entry_read.h"
#include "tests/archive/log_capture.h"
#include "tests/payload_builder.h"

#include <gtest/gtest.h>

#include <string>

using namespace vel_format;
using vel_payload::Bytes;
using vel_payload::TestEntry;

namespace {

Bytes Record(const std::string& name, uint32_t checkwordXor = 0) {
    TestEntry fields;
    fields.name = name;
    fields.info = "i";
    fields.data = vel_payload::BytesOf(name + " data");
    fields.checkwordXor = checkwordXor;
    return vel_payload::BuildRecord(fields);
}

// Everything a reader can ask of archive about entry k.
std::string Answers(const CtArchive& archive, int32_t k) {
    PayloadReports reports;
    char name[64] = "?";
    char info[128] = "?";
    int32_t dataSize = -1;
    uint8_t data[64] = {};
    int32_t capacity = sizeof data - 1;
    CtDataOutcome named;
    CtDataOutcome read;
    const int found = GetEntryWithOutcome(archive, k, name, sizeof name, info, sizeof info, nullptr, &dataSize, &named);
    GetEntryWithOutcome(archive, k, nullptr, 0, nullptr, 0, data, &capacity, &read);
    const uint8_t* record = archive.FindRecord(k);
    return std::to_string(found) + "|" + name + "|" + info + "|" + std::to_string(dataSize) + "|" +
           reinterpret_cast<const char*>(data) + "|" +
           (record ? std::to_string(record - archive.start) : std::string("none")) + "|" +
           std::to_string(named.status == kStatusBadCheckword) + std::to_string(read.status == kStatusBadCheckword) +
           "|" + std::to_string(read.status) + "|" + reports.Only();
}

TEST(EntryIndex, AnswersAsTheWalkDoesForEveryShape) {
    TestEntry huge;
    huge.name = "h";
    huge.sizeField = INT32_MAX;
    TestEntry cut;
    cut.name = "c";
    cut.keepBytes = kRecordHeaderSize - 1;
    Bytes dirty = vel_payload::BuildContainer({Record("a"), Bytes(kRecordHeaderSize, 0)});
    dirty.push_back(1);
    Bytes badOffset = vel_payload::BuildContainer({Record("a")});
    vel_payload::SetField(badOffset, 0, -1);
    const struct Case {
        const char* what;
        Bytes container;
    } cases[] = {
        {"sound", vel_payload::BuildContainer({Record("a"), Record("bb"), Record("ccc"), Record("d"), Record("e")})},
        {"a bad checkword in the middle",
         vel_payload::BuildContainer({Record("a"), Record("bb", 0x10), Record("ccc"), Record("d")})},
        {"a bad checkword at the end", vel_payload::BuildContainer({Record("a"), Record("bb"), Record("ccc", 1)})},
        {"an end marker", vel_payload::BuildContainer({Record("a"), Record("bb"), Bytes(kRecordHeaderSize, 0)})},
        {"bytes behind the end marker", dirty},
        {"a size past the end",
         vel_payload::BuildContainer({Record("a"), Record("b"), vel_payload::BuildRecord(huge)})},
        {"a header cut", vel_payload::BuildContainer({Record("a"), Record("b"), vel_payload::BuildRecord(cut)})},
        {"the first offset outside", badOffset},
        {"no records", vel_payload::BuildContainer({})},
        {"no head", Bytes(3, 0)},
    };
    // The whole index, one record held, and none: the records behind the ones
    // held are found by walking on.
    for (const int32_t limit : {CtEntryIndex::kMaxEntries, 2, 1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", limit " + std::to_string(limit));
            const CtArchive plain(c.container.data(), static_cast<int32_t>(c.container.size()));
            CtEntryIndex index(plain, limit);
            CtArchive indexed(plain.start, plain.size);
            indexed.entries = &index;
            int32_t plainCount = -1;
            int32_t indexedCount = -2;
            CtStatus plainStop = kRecordSound;
            CtStatus indexedStop = kRecordDirtyPadding;
            EXPECT_EQ(indexed.WalkToEnd(&indexedCount, &indexedStop), plain.WalkToEnd(&plainCount, &plainStop));
            EXPECT_EQ(indexedCount, plainCount);
            EXPECT_EQ(indexedStop, plainStop);
            EXPECT_EQ(index.held, plainCount < limit ? plainCount : limit);
            for (int32_t k = -1; k <= plainCount + 1; ++k)
                EXPECT_EQ(Answers(indexed, k), Answers(plain, k)) << k;
        }
    }
}

// The checkwords are summed when the index is made, and only then: a record
// changed afterwards is read with the verdict of that sum. (The launcher
// relies on this only because its payload is read-only image memory.) One
// record that fails leaves every record to be summed when it is read.
TEST(EntryIndex, SumsEachCheckwordOnce) {
    Bytes container = vel_payload::BuildContainer({Record("a"), Record("bb"), Record("ccc")});
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    CtEntryIndex index(archive);
    archive.entries = &index;
    EXPECT_EQ(index.CheckwordHolds(0), 1);
    EXPECT_EQ(index.CheckwordHolds(3), -1);
    container[static_cast<size_t>(index.OffsetOf(2) + kRecordHeaderSize)] ^= 0x20;
    char name[64];
    EXPECT_EQ(archive.GetEntry(2, name, sizeof name, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_STREQ(name, "Ccc");

    Bytes damaged = vel_payload::BuildContainer({Record("a"), Record("bb", 1), Record("ccc")});
    CtArchive other(damaged.data(), static_cast<int32_t>(damaged.size()));
    CtEntryIndex otherIndex(other);
    other.entries = &otherIndex;
    EXPECT_EQ(otherIndex.CheckwordHolds(0), -1);
    PayloadReports reports;
    CtDataOutcome outcome;
    EXPECT_EQ(GetEntryWithOutcome(other, 1, name, sizeof name, nullptr, 0, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ((outcome.status == kStatusBadCheckword), 1);
    EXPECT_EQ(reports.Only(), "");
    EXPECT_EQ(other.GetEntry(2, name, sizeof name, nullptr, 0, nullptr, nullptr), 1);
}

// A walk that stops at something malformed sums nothing: such a payload is
// refused whole, and GetEntry sums a record only if it is asked for.
TEST(EntryIndex, ADamagedWalkSumsNothing) {
    TestEntry cut;
    cut.name = "c";
    cut.keepBytes = kRecordHeaderSize - 1;
    Bytes container = vel_payload::BuildContainer({Record("a"), Record("b"), vel_payload::BuildRecord(cut)});
    CtArchive archive(container.data(), static_cast<int32_t>(container.size()));
    CtEntryIndex index(archive);
    EXPECT_EQ(index.sound, 0);
    EXPECT_EQ(index.held, 2);
    EXPECT_EQ(index.CheckwordHolds(0), -1);
}

} // namespace
