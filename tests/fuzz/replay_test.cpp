// Replays every file of one fuzz corpus (fuzz/corpus/<target>/) through that
// target's harness, built in with its entry point named FuzzTarget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzTarget(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusReplay, EveryFileThroughItsHarness) {
    const fs::path folder = fs::path(VEL_FUZZ_CORPUS) / VEL_FUZZ_TARGET;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files.push_back(item.path());
    // Sorting makes the replay order the same on every run, whatever order the directory iterator
    // yields.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read";
        // The extra parentheses keep this a vector definition, not a function declaration; an
        // empty file gives size 0.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The harness's return value is ignored: only a crash or an abort during the call fails
        // the test.
        FuzzTarget(bytes.data(), bytes.size());
    }
    // An empty corpus would skip the loop above and pass silently without this check.
    EXPECT_FALSE(files.empty()) << "an empty corpus";
}

} // namespace
