// Every file of every fuzz corpus (seeds and any saved crash) goes through the
// archive's fuzz harnesses, so a fixed crash stays fixed in every build.
#include "archive/decompress.h"
#include "tests/archive/golden_seeds.h"
#include "tests/archive/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int FuzzArchiveEntries(const uint8_t* data, size_t size);
extern "C" int FuzzDecompress(const uint8_t* data, size_t size);
extern "C" int FuzzDecompressStream(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryFileThroughTheParsers) {
    PayloadReports quiet; // the reports of refused inputs are expected
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(VEL_FUZZ_CORPUS)) {
        if (!item.is_regular_file())
            continue;
        std::vector<uint8_t> bytes = ReadSeed(item.path());
        FuzzArchiveEntries(bytes.data(), bytes.size());
        FuzzDecompress(bytes.data(), bytes.size());
        FuzzDecompressStream(bytes.data(), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 0u);
}

// Seeds named ok-* are well-formed streams (after the harness's two capacity
// bytes) that must restore without a refusal; bad-NN ones must be refused
// with code NN.
TEST(FuzzCorpus, GoldenSeedsRestoreOrFail) {
    PayloadReports quiet;
    size_t good = 0, bad = 0;
    for (const auto& item : fs::directory_iterator(fs::path(VEL_FUZZ_CORPUS) / "decompress")) {
        const std::string name = item.path().filename().string();
        const int32_t expected = GoldenSeedCode(name);
        if (expected < 0)
            continue;
        std::vector<uint8_t> bytes = ReadSeed(item.path());
        ASSERT_GE(bytes.size(), 2u);
        const int32_t capacity = bytes[0] | (bytes[1] & 0x3F) << 8;
        std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
        int32_t code = -1;
        CtDecompress(bytes.data() + 2, static_cast<int32_t>(bytes.size() - 2), out.data(), capacity, &code);
        EXPECT_EQ(code, expected) << name;
        ++(expected == 0 ? good : bad);
    }
    EXPECT_GT(good, 0u);
    EXPECT_GT(bad, 0u);
}

} // namespace
