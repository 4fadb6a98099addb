// pack's --exclude and --files-from: what is left out, what a list adds, and
// the summary's count of what was left out.
#include "tests/packer/cli_fixture.h"

namespace {

// The names list gives of a payload, in order.
std::string Names(const std::string& payload) {
    // Takes the text after the last tab of each list line, each name followed by a blank, which is
    // why the expected strings end in a blank.
    Outcome list = Velpack({"list", payload});
    EXPECT_EQ(list.status, 0) << list.err;
    std::string names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        names += line.substr(line.rfind('\t') + 1) + " ";
    }
    return names;
}

// For example, Summary("p", 2, 100, "") gives "p: 2 entries, payload 100 bytes\n"; a count of 1
// gives "entry".
std::string Summary(const std::string& payload, size_t entries, size_t size, const std::string& tail) {
    return payload + ": " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") + ", payload " +
           std::to_string(size) + " bytes" + tail + "\n";
}

class PackLists : public Cli {
  protected:
    // in/ holds a.txt b.log c.txt and the sub-folder sub/ (refused unless left out).
    void MakeInput() {
        // e.txt lies outside in/, so cases can give it as a PATH of its own.
        Write("in/a.txt", {'a'});
        Write("in/b.log", {'b'});
        Write("in/c.txt", {'c'});
        Write("in/sub/d.txt", {'d'});
        Write("e.txt", {'e'});
    }
};

TEST_F(PackLists, ExcludeByNameOrPath) {
    MakeInput();
    // Path patterns are written with the platform's separator so that they match the paths pack
    // forms.
    const char sep = static_cast<char>(fs::path::preferred_separator);
    struct Case {
        const char* what;
        std::vector<std::string> excludes; // "@" stands for the root
        std::vector<std::string> paths;    // relative to the root
        std::string names;
        size_t leftOut;
    };
    // leftOut counts each file or folder left out. In "repeated", sub, a.txt and b.log make 3. In
    // "a folder given", the pattern "in" does not drop the PATH itself, so only sub counts.
    const Case cases[] = {
        {"by name", {"*.log", "sub"}, {"in"}, "a.txt c.txt ", 2},
        {"repeated", {"sub", "a*", "b.*"}, {"in", "e.txt"}, "c.txt e.txt ", 3},
        {"by the path found in a folder",
         {"sub", std::string("@") + sep + "in" + sep + "c.txt"},
         {"in"},
         "a.txt b.log ",
         2},
        {"by the path given", {"sub", "*" + std::string(1, sep) + "e.txt"}, {"in", "e.txt"}, "a.txt b.log c.txt ", 2},
        {"a folder given is not itself left out", {"in", "sub"}, {"in"}, "a.txt b.log c.txt ", 1},
        {"a sub-folder left out is not refused", {"*sub*"}, {"in"}, "a.txt b.log c.txt ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"pack", "--payload-only", "-o", Path("p.bin")};
        for (std::string e : c.excludes) {
            // "@" at the start is replaced with the root, which makes the pattern an absolute
            // path.
            if (e[0] == '@') {
                e = root_.u8string() + e.substr(1);
            }
            args.push_back("--exclude=" + e);
        }
        for (const std::string& path : c.paths) {
            args.push_back(Path(path));
        }
        Outcome pack = Velpack(args);
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(pack.err.find("error"), std::string::npos) << pack.err;
        EXPECT_EQ(Names(Path("p.bin")), c.names);
        std::istringstream words(c.names);
        // The entry count is the number of names expected.
        size_t entries = std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        EXPECT_EQ(pack.out, Summary(Path("p.bin"), entries, Read("p.bin").size(),
                                    ", " + std::to_string(c.leftOut) + " left out"));
    }
}

// Nothing left out: the summary is as it always was, patterns or not.
TEST_F(PackLists, SummaryUnchangedWhenNothingIsLeftOut) {
    MakeInput();
    // One run with no pattern and one with a pattern that matches nothing; both must give the
    // summary with no tail.
    for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--exclude=*.none"}}) {
        std::vector<std::string> args = {"pack",        "--payload-only", "-o",
                                         Path("p.bin"), Path("in/a.txt"), Path("e.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        Outcome pack = Velpack(args);
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(pack.out, Summary(Path("p.bin"), 2, Read("p.bin").size(), ""));
    }
}

// Leaving out every file packs what an empty folder packs.
TEST_F(PackLists, ExcludingEverythingPacksAsAnEmptyFolderDoes) {
    MakeInput();
    fs::create_directories(fs::u8path(Path("empty")));
    // The empty folder sets the reference: the same status and the same messages, with the output
    // name swapped.
    Outcome empty = Velpack({"pack", "--payload-only", "-o", Path("empty.bin"), Path("empty")});
    Outcome none =
        Velpack({"pack", "--payload-only", "--exclude=*", "-o", Path("none.bin"), Path("in"), Path("e.txt")});
    EXPECT_EQ(none.status, empty.status);
    std::string emptyErr = empty.err;
    // Replaces every occurrence of the empty.bin path in the messages, not just the first.
    for (size_t at; (at = emptyErr.find(Path("empty.bin"))) != std::string::npos;) {
        emptyErr.replace(at, Path("empty.bin").size(), Path("none.bin"));
    }
    EXPECT_EQ(none.err, emptyErr);
    EXPECT_EQ(Read("none.bin"), Read("empty.bin"));
    std::string emptyLine = empty.out;
    // The summary line starts with the output path, so only its start is swapped. The newline is
    // then dropped and ", 5 left out" added for a.txt, b.log, c.txt, sub and e.txt.
    emptyLine.replace(0, Path("empty.bin").size(), Path("none.bin"));
    EXPECT_EQ(none.out, emptyLine.substr(0, emptyLine.size() - 1) + ", 5 left out\n");
}

TEST_F(PackLists, FilesFromAddsThePathsOfEachLine) {
    MakeInput();
    // Begins with a blank line, mixes CRLF and LF endings, has double blank lines and no final
    // newline.
    const std::string list = "\n" + Path("in/b.log") + "\r\n\r\n" + Path("in/a.txt") + "\n\n" + Path("in/c.txt");
    Write("list.txt", Bytes(list.begin(), list.end()));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdinText;
        std::string names;
    };
    // Names keep the order of the lines, and PATH arguments come before the paths listed.
    const Case cases[] = {
        {"a file, blank lines and CRLF", {"--files-from=" + Path("list.txt")}, "", "b.log a.txt c.txt "},
        {"behind the PATHs given", {"--files-from", Path("list.txt"), Path("e.txt")}, "", "e.txt b.log a.txt c.txt "},
        {"standard input", {"--files-from=-"}, list, "b.log a.txt c.txt "},
        {"with exclusions", {"--files-from=-", "--exclude=*.txt"}, list, "b.log "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"pack", "--payload-only", "-q", "-o", Path("p.bin")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::istringstream in(c.stdinText);
        std::ostringstream out;
        std::ostringstream err;
        // RunVelpack is called directly because Velpack cannot pass a standard-input stream.
        ASSERT_EQ(RunVelpack(args, out, err, false, 0, &in), 0) << err.str();
        EXPECT_EQ(err.str().find("error"), std::string::npos) << err.str();
        EXPECT_EQ(Names(Path("p.bin")), c.names);
    }
}

TEST_F(PackLists, FilesFromRefusesMissingPathsByLine) {
    MakeInput();
    Write("out.bin", {'k'});
    const std::string list = Path("in/a.txt") + "\r\n\n" + Path("gone.txt") + "\n" + Path("e.txt") + "\nnowhere\r\n";
    Write("list.txt", Bytes(list.begin(), list.end()));
    std::istringstream in(list);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunVelpack({"pack", "--payload-only", "-o", Path("out.bin"), "--files-from=-"}, out, err, false, 0, &in),
              1);
    // Every missing path is reported, not only the first.
    EXPECT_EQ(err.str(), "velpack: error: standard input:3: " + Path("gone.txt") +
                             ": no such file\n"
                             "velpack: error: standard input:5: nowhere: no such file\n");

    // When read from a file, the messages name the list file in place of "standard input".
    Outcome file = Velpack({"pack", "--payload-only", "-o", Path("out.bin"), "--files-from=" + Path("list.txt")});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "velpack: error: " + Path("list.txt") + ":3: " + Path("gone.txt") +
                            ": no such file\n"
                            "velpack: error: " +
                            Path("list.txt") + ":5: nowhere: no such file\n");
    EXPECT_EQ(file.out, "");
    // The refusal leaves the earlier output untouched.
    EXPECT_EQ(Read("out.bin"), Bytes({'k'}));

    // A list that is not there, and an empty one with no PATH.
    Outcome absent = Velpack({"pack", "--payload-only", "-o", Path("out.bin"), "--files-from=" + Path("no.txt")});
    EXPECT_EQ(absent.status, 1);
    // rfind at position 0 checks only the prefix, since the rest of the message is the system's
    // text.
    EXPECT_EQ(absent.err.rfind("velpack: error: " + Path("no.txt") + ": ", 0), 0u) << absent.err;
    Write("blank.txt", {'\r', '\n', '\n'});
    Outcome blank = Velpack({"pack", "--payload-only", "-o", Path("out.bin"), "--files-from=" + Path("blank.txt")});
    // A list of only blank lines gives no PATH, which is a usage error (status 2) with the help
    // hint.
    EXPECT_EQ(blank.status, 2);
    EXPECT_EQ(blank.err, "velpack: error: pack needs at least one PATH\n"
                         "Try 'velpack --help' for more information.\n");
}

} // namespace
