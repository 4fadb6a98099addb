// Every seed and saved crash of the packer's fuzz targets goes through their
// harnesses in every build, so a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzPeResource(const uint8_t* data, size_t size);
extern "C" int FuzzPackContainer(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

size_t Replay(const char* name, int (*harness)(const uint8_t*, size_t)) {
    size_t files = 0;
    fs::path folder = fs::path(VEL_FUZZ_CORPUS) / name;
    if (!fs::exists(folder)) {
        return 0;
    }
    for (const auto& item : fs::directory_iterator(folder)) {
        if (!item.is_regular_file()) {
            continue;
        }
        std::ifstream in(item.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        harness(bytes.data(), bytes.size());
        ++files;
    }
    return files;
}

TEST(PackerFuzzCorpus, EverySeedThroughTheHarnesses) {
    EXPECT_GT(Replay("pe_resource", FuzzPeResource), 0u);
    EXPECT_GT(Replay("pack_container", FuzzPackContainer), 0u);
}

} // namespace
