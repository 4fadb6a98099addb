// The reasons a walk stops and the texts naming them and the failure codes.
#include "archive/archive.h"
#include "archive/failure_text.h"
#include "tests/payload_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vel_format;
using vel_payload::Bytes;
using vel_payload::TestEntry;

namespace {

// Gives every record the same one-byte body, so each case differs only in the header fields it
// sets. The name defaults to "a".
Bytes Record(TestEntry fields = {}) {
    if (fields.name.empty())
        fields.name = "a";
    fields.stored = {'x'};
    fields.dataSize = 1;
    return vel_payload::BuildRecord(fields);
}

TEST(WalkToEnd, SaysWhyItStopped) {
    TestEntry huge;
    // The largest size, so the record claims bytes past the container's end.
    huge.sizeField = INT32_MAX;
    TestEntry texts;
    texts.nameLengthField = 1000;
    TestEntry cut;
    // The header is cut by one byte.
    cut.keepBytes = kRecordHeaderSize - 1;
    // An all-zero header acts as the end marker. The extra 1 behind it is what makes the padding
    // dirty.
    Bytes dirty = vel_payload::BuildContainer({Record(), Bytes(kRecordHeaderSize, 0)});
    dirty.push_back(1);
    Bytes badOffset = vel_payload::BuildContainer({Record()});
    // Field 0 set to -1 puts the first record's offset outside the container.
    vel_payload::SetField(badOffset, 0, -1);
    struct Case {
        const char* what;
        Bytes container;
        // sound is WalkToEnd's expected return, count the records walked before the stop, and stop
        // the reason reported.
        int sound;
        int32_t count;
        CtStatus stop;
    } cases[] = {
        {"ends at the container's end", vel_payload::BuildContainer({Record(), Record()}), 1, 2, kRecordContainerEnd},
        {"ends at a zero size", vel_payload::BuildContainer({Record(), Bytes(kRecordHeaderSize, 0)}), 1, 1,
         kRecordZeroSize},
        {"bytes behind the end marker", dirty, 0, 1, kRecordDirtyPadding},
        {"size past the end", vel_payload::BuildContainer({Record(), Record(huge)}), 0, 1, kRecordSizeOutside},
        {"texts past the record", vel_payload::BuildContainer({Record(texts)}), 0, 0, kRecordTextsOutside},
        {"header cut", vel_payload::BuildContainer({Record(), Record(cut)}), 0, 1, kRecordHeaderCut},
        {"first offset outside", badOffset, 0, 0, kRecordOffsetOutside},
        {"no head", Bytes(3, 0), 0, 0, kRecordOffsetOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CtArchive archive(c.container.data(), static_cast<int32_t>(c.container.size()));
        // Both outputs are preset to values the cases do not expect, so each check shows that
        // WalkToEnd wrote them.
        int32_t count = -1;
        CtStatus stop = kRecordSound;
        EXPECT_EQ(archive.WalkToEnd(&count, &stop), c.sound);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(stop, c.stop);
    }
}

// Every status has its own line of text, and no other value has one.
TEST(FailureTexts, EachStatusIsNamed) {
    const int32_t statuses[] = {
        kStatusSound,          kRecordContainerEnd, kRecordZeroSize,         kRecordOffsetOutside,
        kRecordHeaderCut,      kRecordSizeOutside,  kRecordTextsOutside,     kRecordNegativeData,
        kRecordDirtyPadding,   kRecordUnreadable,   kStatusBadCheckword,     kStatusUnknownMethod,
        kStatusCapacityShort,  kStatusDataNotRead,  kCodeRankFourZeros,      kCodeRankShortHeader,
        kCodeRankValuePastEnd, kCodeRankOutputFull, kCodeBackRefTooFar,      kCodeStreamShortHeader,
        kCodeRankBadIndex,     kCodeRankBadWidth,   kCodeEscapeTruncated,    kCodeBackRefOverflow,
        kCodeRunOverflow,      kCodeCopyOverflow,   kCodeNoScratch,          kCodeBadArgument,
        kCodeSinkStopped,      kNameEmpty,          kNameDotFolder,          kNameTooLong,
        kNameControl,          kNameReserved,       kNameTrailingDotOrBlank, kNameDevice,
        kNameRepeated};
    std::set<std::string> texts;
    for (int32_t status : statuses)
        EXPECT_TRUE(texts.insert(CtStatusText(status)).second) << status;
    for (const std::string& text : texts)
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    int named = 0;
    // Counts the values from -1 to 255 that have a text of their own. Equality with the list's
    // length means no value in that range outside the list is named.
    for (int32_t value = -1; value < 256; ++value)
        named += std::string(CtStatusText(value)) != "unknown status";
    EXPECT_EQ(named, static_cast<int>(sizeof statuses / sizeof statuses[0]));
}

} // namespace
