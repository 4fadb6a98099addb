// The velpack command line on what only a POSIX file system makes easily: a
// sparse file of 2 GiB and a symbolic link in the way of an extracted file.
#include "tests/packer/cli_fixture.h"

namespace {

TEST_F(Cli, RefusesFilesOf2GiB) {
    Write("big", {});
    fs::resize_file(fs::u8path(Path("big")), 0x80000000ull); // sparse
    Outcome run = Velpack({"pack", "--payload-only", "-o", Path("out.bin"), Path("big")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("big") + ": file is 2 GiB or larger\n");
    EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(Cli, ExtractDoesNotWriteThroughALink) {
    Write("in/victim", {'n', 'e', 'w'});
    Write("elsewhere", {'o', 'l', 'd'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    fs::create_directories(fs::u8path(Path("out")));
    fs::create_symlink(fs::u8path(Path("elsewhere")), fs::u8path(Path("out/victim")));
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "velpack: error: " + Path("out") + "/victim: exists and is a symbolic link, not a regular file\n");
    EXPECT_EQ(Read("elsewhere"), Bytes({'o', 'l', 'd'}));
}

} // namespace
