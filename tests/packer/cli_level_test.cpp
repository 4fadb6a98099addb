// velpack pack -1 ... -9: every level packs what extract gives back, the
// same payload whatever -j, -9 the default, and bad levels refused.
#include "tools/velpack/cli.h"
#include "tools/velpack/container.h"
#include "tools/velpack/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using namespace velpack;
namespace fs = std::filesystem;

namespace {

int Velpack(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream out;
    std::ostringstream errors;
    const int status = RunVelpack(args, out, errors);
    if (err != nullptr) {
        *err = errors.str();
    }
    return status;
}

class Levels : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("velpack_levels_" + std::to_string(rd()));
        fs::create_directories(root_ / "in");
        std::mt19937 rng(3);
        std::string text;
        while (text.size() < 40000) {
            text += "Install=Produit " + std::to_string(rng() % 500) + "\r\n";
        }
        Put("in/setup.zep", Bytes(text.begin(), text.end()));
        Bytes code(30000);
        for (size_t i = 0; i < code.size(); ++i) {
            code[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : rng() % 16);
        }
        Put("in/program.exe", code);
        Put("in/zeros.bin", Bytes(5000, 0));
        Put("in/one", Bytes{42});
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string P(const std::string& relative) const { return (root_ / relative).string(); }
    void Put(const std::string& relative, const Bytes& data) {
        uint64_t time = 0x01D5000000000000ull;
        std::string error;
        ASSERT_TRUE(WriteFileWithTime(P(relative), data, &time, &error)) << error;
    }
    Bytes Get(const std::string& relative) const {
        Bytes b;
        std::string error;
        EXPECT_TRUE(ReadFileBytes(P(relative), &b, &error)) << error;
        return b;
    }
    fs::path root_;
};

TEST_F(Levels, EveryLevelRoundTripsAndIsTheSameForAnyJobs) {
    const Bytes byDefault = [&] {
        EXPECT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", P("default.bin"), P("in")}), kExitOk);
        return Get("default.bin");
    }();
    size_t fastest = 0;
    size_t best = 0;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string flag = "-" + std::to_string(level);
        const std::string one = P("l" + std::to_string(level) + "j1.bin");
        const std::string two = P("l" + std::to_string(level) + "j2.bin");
        ASSERT_EQ(Velpack({"pack", flag, "-q", "-j", "1", "--payload-only", "-o", one, P("in")}), kExitOk);
        ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-j2", flag, "-o", two, P("in")}), kExitOk);
        EXPECT_EQ(Get(fs::path(one).filename().string()), Get(fs::path(two).filename().string()));
        ASSERT_EQ(Velpack({"verify", one}), kExitOk);
        const std::string out = "out" + std::to_string(level);
        fs::create_directories(root_ / out);
        ASSERT_EQ(Velpack({"extract", one, "-C", P(out)}), kExitOk);
        for (const char* name : {"setup.zep", "program.exe", "zeros.bin", "one"}) {
            EXPECT_EQ(Get(out + "/" + name), Get(std::string("in/") + name)) << name;
        }
        const size_t size = Get(fs::path(one).filename().string()).size();
        if (level == 1) {
            fastest = size;
        }
        if (level == 9) {
            best = size;
            EXPECT_EQ(Get(fs::path(one).filename().string()), byDefault);
        }
    }
    EXPECT_LE(best, fastest);
}

TEST_F(Levels, LevelFlagsInClustersAndTheLastOneCounts) {
    ASSERT_EQ(Velpack({"pack", "-q1", "--payload-only", "-o", P("a.bin"), P("in")}), kExitOk);
    ASSERT_EQ(Velpack({"pack", "-9", "-1q", "--payload-only", "-o", P("b.bin"), P("in")}), kExitOk);
    ASSERT_EQ(Velpack({"pack", "-1", "-q", "--payload-only", "-o", P("c.bin"), P("in")}), kExitOk);
    EXPECT_EQ(Get("a.bin"), Get("c.bin"));
    EXPECT_EQ(Get("b.bin"), Get("c.bin"));
}

TEST_F(Levels, BadLevelsAreUsageErrors) {
    for (const char* bad : {"-0", "--level=0", "--level=10", "--level=x", "--level="}) {
        std::string err;
        EXPECT_EQ(Velpack({"pack", bad, "--payload-only", "-o", P("x.bin"), P("in")}, &err), kExitUsage) << bad;
        EXPECT_NE(err.find("velpack: error: "), std::string::npos) << bad;
        EXPECT_FALSE(fs::exists(root_ / "x.bin")) << bad;
    }
    // Levels belong to pack.
    EXPECT_EQ(Velpack({"list", "-5", P("in/one")}), kExitUsage);
}

} // namespace
