// The velpack command line on what only a POSIX file system makes: names
// Windows cannot hold, a sparse file of 2 GiB, hard and symbolic links (packed
// and written through), a FIFO, a path longer than the system takes.
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(Cli, RefusesNamesWindowsCannotHold) {
    // Each name is valid on POSIX and refused for Windows. The message follows the root and a
    // separator; a newline in a name is shown as \x0A, and a device name counts even with an
    // extension, as in aux.txt.
    const std::vector<Refusal> cases = {
        {"colon", {"a:b"}, {"a:b"}, "/a:b: name holds one of \\ / : \" < > | ? *\n"},
        {"backslash", {"a\\b"}, {"a\\b"}, "/a\\b: name holds one of \\ / : \" < > | ? *\n"},
        {"star", {"a*b"}, {"a*b"}, "/a*b: name holds one of \\ / : \" < > | ? *\n"},
        {"control", {"a\nb"}, {"a\nb"}, "/a\\x0Ab: name holds a control character\n"},
        {"device", {"aux.txt"}, {"aux.txt"}, "/aux.txt: name is a Windows device name\n"},
        {"console device", {"CONIN$"}, {"CONIN$"}, "/CONIN$: name is a Windows device name\n"},
        {"trailing dot", {"dot."}, {"dot."}, "/dot.: name ends in a dot or a blank\n"},
        {"trailing blank", {"install.exe "}, {"install.exe "}, "/install.exe : name ends in a dot or a blank\n"},
        {"dots only", {"..."}, {"..."}, "/...: name ends in a dot or a blank\n"},
        {"not UTF-8", {"\xE9t\xE9"}, {"\xE9t\xE9"}, "/\\xE9t\\xE9: name cannot be written in Windows-1252\n"},
    };
    // ExpectRefused rebuilds the root for each case, so files from one case never reach the next.
    for (const Refusal& k : cases) {
        ExpectRefused(k);
    }
}

TEST_F(Cli, AFileReadToAnotherSizeThanListedIsRefused) {
    // /proc lists its files with size 0 and reads them to their text.
    Outcome run = Velpack({"pack", "--payload-only", "-o", Path("out.bin"), "/proc/self/status"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "velpack: error: /proc/self/status: changed while being read\n");
    // The root stays empty: the output is never made, not even as a temporary file.
    EXPECT_TRUE(fs::is_empty(root_)); // no output, no temporary file
}

TEST_F(Cli, RefusesFilesOf2GiB) {
    Write("in/a.txt", {'a'});
    Write("in/big", {});
    // 0x80000000 is 2147483648 bytes, exactly 2 GiB, the smallest size refused.
    fs::resize_file(fs::u8path(Path("in/big")), 0x80000000ull); // sparse
    // A program built with launcher resources, used as the --launcher for the second command.
    pe_fixture::Fixture fx;
    fx.resources = pe_fixture::LauncherResources();
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(fx), &error));
    // A setup program is written as the payload is made: stopped behind its
    // first entry, it leaves neither a part nor its temporary file behind,
    // and an earlier output stays as it was.
    Write("setup.exe", {'o', 'l', 'd'});
    // The same refusal comes from both a payload-only pack and a setup program built with the
    // launcher.
    const std::vector<std::vector<std::string>> commands = {
        {"pack", "--payload-only", "-o", Path("out.bin"), Path("in")},
        {"pack", "--launcher", Path("stub.exe"), "-o", Path("setup.exe"), Path("in")},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[1]);
        Outcome run = Velpack(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velpack: error: " + Path("in/big") + ": file is 2 GiB or larger\n");
    }
    // The root ends up holding only in, the old setup.exe and the stub: no out.bin and no
    // temporary file.
    EXPECT_FALSE(Exists("out.bin"));
    EXPECT_EQ(Read("setup.exe"), Bytes({'o', 'l', 'd'}));
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(fs::u8path(Path("")))) {
        left.push_back(item.path().filename().u8string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>({"in", "setup.exe", "stub.exe"}));
}

TEST_F(Cli, OutputThroughALinkIsRefused) {
    Write("in/a.txt", {'a'});
    // "hard" is the same file as in/a.txt under another name, and "link" leads to the in folder.
    ASSERT_EQ(link(Path("in/a.txt").c_str(), Path("hard").c_str()), 0);
    fs::create_directory_symlink(fs::u8path(Path("in")), fs::u8path(Path("link")));
    struct LinkCase {
        const char* what;
        std::string output;
        std::string input;
        std::string error; // after "velpack: error: " + the output
    };
    // link/z resolves into in, so the output would be picked up by the pack itself.
    const std::vector<LinkCase> cases = {
        {"a hard link to the input", "hard", "in/a.txt", ": output is the input " + Path("in/a.txt")},
        {"through a link to the folder", "link/z", "in",
         ": output lies in the input folder " + Path("in") + " and would be packed itself"},
    };
    for (const LinkCase& k : cases) {
        SCOPED_TRACE(k.what);
        Outcome run = Velpack({"pack", "--payload-only", "-o", Path(k.output), Path(k.input)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velpack: error: " + Path(k.output) + k.error + "\n");
        // The input is unchanged and nothing is created inside in.
        EXPECT_EQ(Read("in/a.txt"), Bytes({'a'}));
        EXPECT_FALSE(Exists("in/z"));
    }
}

// Unlike the local LinkCase of the test above, this one also carries link targets, --follow-links
// and the entries expected.
struct LinkCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links; // path made, the text it holds ("@": the folder)
    std::vector<std::string> args;                          // PATH arguments (relative)
    bool follow;                                            // --follow-links
    // The whole standard error, "@" the folder as given, "^" as resolved;
    // empty when packed.
    std::string error;
    std::vector<std::pair<std::string, std::string>> packed; // entry name, the file whose bytes it holds
};

// A link found in a folder packed, or given as a PATH, is packed as what it
// leads to only inside the folders packed (or beside itself), unless links
// are followed anywhere; one leading nowhere never is.
TEST_F(Cli, LinksLeadingOutsideTheFoldersPackedAreRefused) {
    const std::string outside = ", outside the folders packed\n";
    const std::string nowhere = "velpack: error: @/in/gone: a link to ^/missing, which does not exist\n";
    const std::pair<std::string, std::string> a = {"a.txt", "in/a.txt"};
    // In "into another folder packed", other/x is packed both through the link b and as x. A
    // folder reached by a followed link becomes a sub-folder, which is refused. In a chain, each
    // link is reported with its final target.
    const std::vector<LinkCase> cases = {
        {"beside its file", {{"in/b", "a.txt"}}, {"in"}, false, "", {a, {"b", "in/a.txt"}}},
        {"into another folder packed",
         {{"in/b", "../other/x"}},
         {"in", "other"},
         false,
         "",
         {a, {"b", "other/x"}, {"x", "other/x"}}},
        {"to a file outside",
         {{"in/key", "../secret"}},
         {"in"},
         false,
         "velpack: error: @/in/key: a link to ^/secret" + outside,
         {}},
        {"to a file outside, written whole",
         {{"in/key", "@/secret"}},
         {"in"},
         false,
         "velpack: error: @/in/key: a link to ^/secret" + outside,
         {}},
        {"to a file outside, links followed", {{"in/key", "../secret"}}, {"in"}, true, "", {a, {"key", "secret"}}},
        {"through another link to a file outside",
         {{"in/c1", "c2"}, {"in/c2", "../secret"}},
         {"in"},
         false,
         "velpack: error: @/in/c1: a link to ^/secret" + outside + "velpack: error: @/in/c2: a link to ^/secret" +
             outside,
         {}},
        {"to a folder outside",
         {{"in/dir", "../outside"}},
         {"in"},
         false,
         "velpack: error: @/in/dir: a link to ^/outside" + outside,
         {}},
        {"to a folder outside, links followed",
         {{"in/dir", "../outside"}},
         {"in"},
         true,
         "velpack: error: @/in: folder holds the sub-folder \"dir\" (the launcher writes flat files)\n",
         {}},
        {"leading nowhere", {{"in/gone", "../missing"}}, {"in"}, false, nowhere, {}},
        {"in a loop of links",
         {{"in/l1", "l2"}, {"in/l2", "l1"}},
         {"in"},
         true,
         "velpack: error: @/in/l1: cannot follow the link: Too many levels of symbolic links\n"
         "velpack: error: @/in/l2: cannot follow the link: Too many levels of symbolic links\n",
         {}},
        {"leading nowhere, links followed", {{"in/gone", "../missing"}}, {"in"}, true, nowhere, {}},
        {"given as a PATH, beside its file",
         {{"alias", "secret"}},
         {"in", "alias"},
         false,
         "",
         {a, {"alias", "secret"}}},
        {"given as a PATH, out of its folder",
         {{"in/alias", "../secret"}},
         {"in/a.txt", "in/alias"},
         false,
         "velpack: error: @/in/alias: a link to ^/secret" + outside,
         {}},
        {"given as a PATH, leading nowhere", {{"in/gone", "../missing"}}, {"in/gone"}, false, nowhere, {}},
    };
    for (const LinkCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Every case starts from the same fresh tree, which Write rebuilds folder by folder.
        fs::remove_all(root_);
        Write("in/a.txt", {'a'});
        Write("other/x", {'x'});
        Write("outside/o", {'o'});
        Write("secret", {'s'});
        // "^" stands for the root with every link in it resolved, since the temporary folder can
        // itself be reached through a link.
        const std::string real = fs::canonical(root_).u8string();
        // Replaces each "@" or "^" in turn, "@" with the root as given and "^" with the resolved
        // one.
        auto expand = [&](std::string text) {
            for (size_t at; (at = text.find_first_of("@^")) != std::string::npos;) {
                text.replace(at, 1, text[at] == '@' ? root_.u8string() : real);
            }
            return text;
        };
        for (const auto& [path, text] : k.links) {
            // The link holds the expanded text, so "@/secret" makes an absolute target and
            // "../secret" a relative one.
            fs::create_symlink(fs::u8path(expand(text)), fs::u8path(Path(path)));
        }
        std::vector<std::string> args = {"pack", "-q", "--payload-only", "-o", Path("p.bin")};
        if (k.follow) {
            args.push_back("--follow-links");
        }
        for (const std::string& arg : k.args) {
            args.push_back(Path(arg));
        }
        Outcome run = Velpack(args);
        EXPECT_EQ(run.out, "");
        // On refusal, status 1 and no payload is left.
        if (!k.error.empty()) {
            EXPECT_EQ(run.err, expand(k.error));
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(Exists("p.bin"));
            continue;
        }
        // Only the warnings of a payload without a description or install.exe.
        EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
        ASSERT_EQ(run.status, 0);
        fs::create_directories(fs::u8path(Path("unpacked")));
        ASSERT_EQ(Velpack({"extract", Path("p.bin"), "-C", Path("unpacked")}).status, 0);
        const fs::directory_iterator unpacked(fs::u8path(Path("unpacked")));
        // The extracted folder holds exactly the entries expected, no more.
        EXPECT_EQ(static_cast<size_t>(std::distance(begin(unpacked), end(unpacked))), k.packed.size());
        for (const auto& [name, source] : k.packed) {
            EXPECT_EQ(Read("unpacked/" + name), Read(source)) << name;
        }
    }
}

TEST_F(Cli, ExtractDoesNotWriteThroughALink) {
    Write("in/victim", {'n', 'e', 'w'});
    Write("elsewhere", {'o', 'l', 'd'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    fs::create_directories(fs::u8path(Path("out")));
    // out/victim already exists as a link to a file outside the target folder.
    fs::create_symlink(fs::u8path(Path("elsewhere")), fs::u8path(Path("out/victim")));
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "velpack: error: " + Path("out") + "/victim: exists and is a symbolic link, not a regular file\n");
    // The file the link leads to keeps its old bytes.
    EXPECT_EQ(Read("elsewhere"), Bytes({'o', 'l', 'd'}));
}

TEST_F(Cli, ExtractDoesNotWriteIntoAFifo) {
    Write("in/b", {'b'});
    Write("in/c", {'c'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Write("out/c", {'o', 'l', 'd'});
    // Opening a FIFO for writing would wait for a reader for ever.
    ASSERT_EQ(mkfifo(Path("out/b").c_str(), 0600), 0);
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("out/b") + ": exists and is a FIFO, not a regular file\n");
    // After the refusal of b, c is still extracted over its old contents.
    EXPECT_EQ(Read("out/c"), Bytes({'c'}));
}

TEST_F(Cli, ExtractIntoAPathTooLong) {
    Write("one/a", {'1'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("one")}).status, 0);
    // A single name of 5000 characters, beyond what the file system allows for one name.
    const std::string folder = Path(std::string(5000, 'x'));
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The message ends with the system's own text for the error.
    EXPECT_EQ(run.err, "velpack: error: " + folder + ": cannot examine: File name too long\n");
}

} // namespace
