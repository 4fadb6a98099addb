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

struct Reports {
    CaptureChannel payload{kLogPayload};
    CaptureChannel all{0};
};

TEST(EntryReports, EveryRefusalHasItsText) {
    struct Case {
        const char* what;
        int badCheckword;
        int32_t failureCode;
        std::vector<std::string> texts;
    } cases[] = {
        {"restored", 0, 0, {}},
        {"bad checkword", 1, 0, {"Checkword erreur"}},
        {"distance too far",
         0,
         kCodeBackRefTooFar,
         {"Erreur en d\xE9"
          "compr\xE9ssion code 61"}},
        {"bad argument",
         0,
         kCodeBadArgument,
         {"Erreur en d\xE9"
          "compr\xE9ssion code 78"}},
        {"sink stopped: the writer reports it", 0, kCodeSinkStopped, {}},
    };
    for (const Case& c : cases) {
        Reports reports;
        CtDataOutcome outcome;
        outcome.badCheckword = c.badCheckword;
        outcome.failureCode = c.failureCode;
        ReportEntryRefusal(outcome);
        EXPECT_EQ(reports.payload.texts, c.texts) << c.what;
        EXPECT_EQ(reports.all.texts, c.texts) << c.what;
    }
}

int Take(void*, const uint8_t*, int32_t) {
    return 1;
}

// Read whole and in pieces, an entry whose stream is refused and one whose
// checkword does not hold are each reported once.
TEST(EntryReports, ReadingEntriesReportsWhatTheArchiveReturns) {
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
        int32_t size = 6;
        CtDataOutcome outcome;
        EXPECT_EQ(GetEntryReported(archive, 0, nullptr, 0, nullptr, 0, data, &size, &outcome), 1);
        EXPECT_EQ(outcome.failureCode, kCodeBackRefTooFar);
        EXPECT_EQ(GetEntryReported(archive, 0, nullptr, 0, nullptr, 0, nullptr, &size), 1);
        EXPECT_EQ(reports.payload.texts, std::vector<std::string>{decompress});
    }
    {
        Reports reports;
        EXPECT_EQ(StreamEntryReported(archive, 0, nullptr, 0, nullptr, 0, Take, nullptr, nullptr, nullptr, 4), 1);
        EXPECT_EQ(reports.payload.texts, std::vector<std::string>{decompress});
    }
    {
        Reports reports;
        char name[64] = "?";
        EXPECT_EQ(GetEntryReported(archive, 1, name, sizeof name, nullptr, 0, nullptr, nullptr), 0);
        EXPECT_EQ(StreamEntryReported(archive, 1, name, sizeof name, nullptr, 0, Take, nullptr, nullptr, nullptr, 4),
                  0);
        EXPECT_STREQ(name, "?");
        EXPECT_EQ(reports.payload.texts, (std::vector<std::string>{"Checkword erreur", "Checkword erreur"}));
        EXPECT_EQ(reports.all.texts, reports.payload.texts);
    }
    {
        // Past the last entry: nothing to report.
        Reports reports;
        EXPECT_EQ(GetEntryReported(archive, 2, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
        EXPECT_TRUE(reports.payload.texts.empty());
    }
}

} // namespace
