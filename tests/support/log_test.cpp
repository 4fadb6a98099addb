/*
 * Tests the log's report routing. Channels join a list headed by LogChannel::Head when built and
 * leave it when destroyed. FindLogChannel returns the newest channel whose code matches the low 16
 * bits of the code asked for. LogReport hands a text to that channel and also once to channel 0.
 * LogFileChannel appends one stamped line per report. CaptureChannel collects the texts it
 * receives, so each case can count deliveries. Every channel lives on the stack, so the list is
 * empty again when a test ends.
 */
#include "support/log.h"
#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Capture = CaptureChannel;

// This holds only while no channel is registered, so earlier tests must have destroyed all of
// theirs. A report then goes nowhere, even with a null text, and a lookup returns null.
TEST(LogReport, EmptyListDropsEverything) {
    ASSERT_EQ(LogChannel::Head, nullptr);
    LogReport(69, "x");
    LogReport(0, nullptr);
    EXPECT_EQ(FindLogChannel(0), nullptr);
}

TEST(LogReport, RoutesToCodeThenChannelZero) {
    Capture all(0), payload(69);
    struct Case {
        int32_t code;
        const char* text;
        size_t onZero, on69;
    } cases[] = {
        {101, "Erreur CreateProcess 2", 1, 0}, // no channel 101: once, on 0
        {0, "zero", 1, 0},                     // code 0: once only
        {69, "Checkword erreur", 1, 1},
        {69 + 0x10000, "high bits", 1, 1}, // only the low 16 bits select
    };
    // Both captures are cleared per case, so the counts refer to this one report alone; code 0 is
    // delivered once, not to the same channel twice.
    for (const Case& c : cases) {
        all.texts.clear();
        payload.texts.clear();
        LogReport(c.code, c.text);
        ASSERT_EQ(all.texts.size(), c.onZero) << c.code;
        ASSERT_EQ(payload.texts.size(), c.on69) << c.code;
        if (c.onZero) {
            EXPECT_EQ(all.texts[0], c.text);
        }
        if (c.on69) {
            EXPECT_EQ(payload.texts[0], c.text);
        }
    }
}

// A null text reaches both the matching channel and channel 0 as an empty string.
TEST(LogReport, MissingTextUsesEmptyDefault) {
    Capture all(0), payload(69);
    LogReport(69, nullptr);
    ASSERT_EQ(payload.texts.size(), 1u);
    ASSERT_EQ(all.texts.size(), 1u);
    EXPECT_EQ(payload.texts[0], "");
    EXPECT_EQ(all.texts[0], "");
}

// The lookup masks the code it is given too: 0x7FFF0045 has low 16 bits 0x45, which is 69, so it
// finds the newer channel. Once that channel is destroyed, the older one is found again.
TEST(FindLogChannel, NewestFirstAndUnlinkOnDestruction) {
    Capture older(69);
    {
        Capture newer(69);
        EXPECT_EQ(FindLogChannel(69), &newer);
        EXPECT_EQ(FindLogChannel(0x7FFF0045), &newer);
    }
    EXPECT_EQ(FindLogChannel(69), &older);
    EXPECT_EQ(FindLogChannel(70), nullptr);
}

TEST(LogFileChannel, AppendsOneLinePerReportTimeFirst) {
    const char* path = "log_file_channel_test.txt";
    // The file is removed before and after the test, so lines left by an earlier run cannot be
    // counted.
    std::remove(path);
    {
        LogFileChannel file(69, path);
        LogReport(69, "Checkword erreur");
        LogReport(69, "two\r\nlines");
        LogReport(69, "name \x1B]0;title\x07\x1B[2J\t\x9D\x9B caf\xE9");
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    in.close();
    std::remove(path);
    // "2026-01-31T12:34:56.789Z text": the UTC time, a blank, the text.
    const std::string stamp = "0000-00-00T00:00:00.000Z ";
    std::string text = s.str();
    std::vector<std::string> lines;
    // Splits on CR LF; a last line without one is dropped, so a missing line end shows up as too
    // few lines.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << text;
    for (const std::string& line : lines) {
        ASSERT_GT(line.size(), stamp.size());
        for (size_t i = 0; i < stamp.size(); ++i) {
            // The stamp's time varies, so its '0' places are checked only for being digits and the
            // other places must match exactly.
            if (stamp[i] == '0')
                EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
            else
                EXPECT_EQ(line[i], stamp[i]) << line;
        }
    }
    EXPECT_EQ(lines[0].substr(stamp.size()), "Checkword erreur");
    EXPECT_EQ(lines[1].substr(stamp.size()), "two  lines"); // one line each
    EXPECT_EQ(lines[2].substr(stamp.size()), "name \\x1B]0;title\\x07\\x1B[2J\\x09\\x9D\x9B caf\xE9");
}

} // namespace
