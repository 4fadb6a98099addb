// velpack pack -1 ... -9: every level packs what extract gives back, the
// same payload whatever -j, -9 the default, and bad levels refused.
#include "tests/packer/cli_fixture.h"
#include "tests/test_data.h"

namespace {

// Four inputs of different kinds: install-like text, executable-like data, a run of zeros and a
// single byte.
class Levels : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        Write("in/setup.zep", test_data::InstallLines(40000, 3));
        Write("in/program.exe", test_data::ExecutableLike(30000, 3));
        Write("in/zeros.bin", Bytes(5000, 0));
        Write("in/one", Bytes{42});
    }
};

TEST_F(Levels, EveryLevelRoundTripsAndIsTheSameForAnyJobs) {
    // Packed with no level flag; this must match level 9 byte for byte further on.
    const Bytes byDefault = [&] {
        EXPECT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("default.bin"), Path("in")}).status, kExitOk);
        return Read("default.bin");
    }();
    size_t fastest = 0;
    size_t best = 0;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string flag = "-" + std::to_string(level);
        const std::string one = Path("l" + std::to_string(level) + "j1.bin");
        const std::string two = Path("l" + std::to_string(level) + "j2.bin");
        // The two runs vary -j ("-j 1" against "-j2") and the place of the level flag; their
        // payloads must be identical.
        ASSERT_EQ(Velpack({"pack", flag, "-q", "-j", "1", "--payload-only", "-o", one, Path("in")}).status, kExitOk);
        ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-j2", flag, "-o", two, Path("in")}).status, kExitOk);
        // Read takes a path relative to the root, so only the file name of the absolute path is
        // passed.
        EXPECT_EQ(Read(fs::path(one).filename().string()), Read(fs::path(two).filename().string()));
        // Each level's payload must verify and extract back into its own folder to the input
        // bytes.
        ASSERT_EQ(Velpack({"verify", one}).status, kExitOk);
        const std::string out = "out" + std::to_string(level);
        fs::create_directories(root_ / out);
        ASSERT_EQ(Velpack({"extract", one, "-C", Path(out)}).status, kExitOk);
        for (const char* name : {"setup.zep", "program.exe", "zeros.bin", "one"}) {
            EXPECT_EQ(Read(out + "/" + name), Read(std::string("in/") + name)) << name;
        }
        const size_t size = Read(fs::path(one).filename().string()).size();
        if (level == 1) {
            fastest = size;
        }
        if (level == 9) {
            best = size;
            EXPECT_EQ(Read(fs::path(one).filename().string()), byDefault);
        }
    }
    // Level 9 may not come out larger than level 1.
    EXPECT_LE(best, fastest);
}

TEST_F(Levels, LevelFlagsInClustersAndTheLastOneCounts) {
    // "-q1" puts the level in a cluster. In "-9 -1q" the later -1 wins, so all three payloads are
    // the same.
    ASSERT_EQ(Velpack({"pack", "-q1", "--payload-only", "-o", Path("a.bin"), Path("in")}).status, kExitOk);
    ASSERT_EQ(Velpack({"pack", "-9", "-1q", "--payload-only", "-o", Path("b.bin"), Path("in")}).status, kExitOk);
    ASSERT_EQ(Velpack({"pack", "-1", "-q", "--payload-only", "-o", Path("c.bin"), Path("in")}).status, kExitOk);
    EXPECT_EQ(Read("a.bin"), Read("c.bin"));
    EXPECT_EQ(Read("b.bin"), Read("c.bin"));
}

TEST_F(Levels, BadLevelsAreUsageErrors) {
    // Zero, out of range, not a number and empty are all usage errors, and none of them may create
    // the output.
    for (const char* bad : {"-0", "--level=0", "--level=10", "--level=x", "--level="}) {
        const Outcome run = Velpack({"pack", bad, "--payload-only", "-o", Path("x.bin"), Path("in")});
        EXPECT_EQ(run.status, kExitUsage) << bad;
        EXPECT_NE(run.err.find("velpack: error: "), std::string::npos) << bad;
        EXPECT_FALSE(fs::exists(root_ / "x.bin")) << bad;
    }
    // Levels belong to pack.
    EXPECT_EQ(Velpack({"list", "-5", Path("in/one")}).status, kExitUsage);
}

} // namespace
