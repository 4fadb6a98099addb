// The launcher's texts for the refusals the payload reader returns, as the
// log receives them on channel 69 and on channel 0.
#include "launcher/entry_reports.h"

#include "archive/archive.h"
#include "support/log.h"
#include "test_entries.h"
#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both captures live as long as one Reports, so a single refusal can be checked on the payload
// channel and on channel 0 alike.
struct Reports {
    CaptureChannel payload{kLogPayload};
    CaptureChannel all{0};
};

// Only the refusals with their own text yield one; a sound entry, a missing one and those the
// writer reports must leave both logs empty.
TEST(EntryReports, EveryRefusalHasItsText) {
    struct Case {
        const char* what;
        CtStatus status;
        std::vector<std::string> texts;
    } cases[] = {
        {"restored", kStatusSound, {}},
        {"bad checkword", kStatusBadCheckword, {"Checkword erreur"}},
        {"distance too far",
         kCodeBackRefTooFar,
         {"Erreur en d\xE9"
          "compr\xE9ssion code 61"}},
        {"bad argument",
         kCodeBadArgument,
         {"Erreur en d\xE9"
          "compr\xE9ssion code 78"}},
        {"sink stopped: the writer reports it", kCodeSinkStopped, {}},
        {"unknown method: the writer reports it", kStatusUnknownMethod, {}},
        {"no entry", kStatusDataNotRead, {}},
    };
    for (const Case& c : cases) {
        // A fresh Reports per case keeps texts from earlier cases out of the comparison.
        Reports reports;
        ReportEntryRefusal(c.status);
        EXPECT_EQ(reports.payload.texts, c.texts) << c.what;
        EXPECT_EQ(reports.all.texts, c.texts) << c.what;
    }
}

// The sink returns 1 for every piece, so reading in pieces goes on without keeping any bytes.
int Take(void*, const uint8_t*, int32_t) {
    return 1;
}

// Read whole and in pieces, an entry whose stream is refused and one whose
// checkword does not hold are each reported once.
TEST(EntryReports, ReadingEntriesReportsWhatTheArchiveReturns) {
    // A declared size of 6 whose stream the reader refuses as a back reference too far, giving
    // code 61.
    const TestEntry refused = RawEntry("bad.bin", std::string("\x40\xFE\xFE\x02\x01", 5), 6, 2);
    TestEntry damaged = Entry("damaged.txt", "x");
    damaged.checkwordXor = 1;
    std::string payload = BuildPayload({refused, damaged});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    const std::string decompress = "Erreur en d\xE9"
                                   "compr\xE9ssion code 61";
    {
        Reports reports;
        uint8_t data[16] = {};
        CtEntryRead read;
        read.data = data;
        read.dataCapacity = 6;
        // The call still returns 1; the refusal shows only in outcome.status.
        EXPECT_EQ(ReadEntryReported(archive, 0, &read), 1);
        EXPECT_EQ(read.outcome.status, kCodeBackRefTooFar);
        // With no data buffer the read gives just the size, 6, and adds no second report, so one
        // text remains.
        CtEntryRead size;
        EXPECT_EQ(ReadEntryReported(archive, 0, &size), 1);
        EXPECT_EQ(size.dataSize, 6);
        EXPECT_EQ(reports.payload.texts, std::vector<std::string>{decompress});
    }
    {
        Reports reports;
        CtEntryRead read;
        read.sink = Take;
        // Pieces of 4 bytes read the same refused stream through the sink; it is reported once,
        // like the whole read.
        read.pieceBytes = 4;
        EXPECT_EQ(ReadEntryReported(archive, 0, &read), 1);
        EXPECT_EQ(reports.payload.texts, std::vector<std::string>{decompress});
    }
    {
        Reports reports;
        // The name starts as "?" so the test can show the failed checkword leaves it unwritten.
        char name[64] = "?";
        CtEntryRead read;
        read.name = name;
        read.nameCapacity = sizeof name;
        EXPECT_EQ(ReadEntryReported(archive, 1, &read), 0);
        read.sink = Take;
        // The sink read fails the same way, which makes two identical texts.
        EXPECT_EQ(ReadEntryReported(archive, 1, &read), 0);
        EXPECT_STREQ(name, "?");
        EXPECT_EQ(reports.payload.texts, (std::vector<std::string>{"Checkword erreur", "Checkword erreur"}));
        EXPECT_EQ(reports.all.texts, reports.payload.texts);
    }
    {
        // Past the last entry: nothing to report.
        Reports reports;
        CtEntryRead read;
        // Index 2 is past the two entries, so the call returns 0 and reports nothing.
        EXPECT_EQ(ReadEntryReported(archive, 2, &read), 0);
        EXPECT_TRUE(reports.payload.texts.empty());
    }
}

} // namespace
