// The velpack command line against bad inputs: programs that are not a
// launcher, outputs that would replace an input, targets that are not regular
// files, names the launcher takes for one, payloads too short for a head; and
// the progress line, drawn only where asked.
#include "archive/format.h"
#include "tests/packer/cli_fixture.h"
#include "tests/payload_builder.h"
#include "tests/packer/pe_fixture.h"
#include "tools/velpack/cli/progress.h"

#include <algorithm>

using namespace vel_format;

namespace {

// Builds a launcher image from a fixture. A fixture with no resources gets the launcher's own set,
// so the default argument gives a program that passes every launcher check.
Bytes Launcher(pe_fixture::Fixture fx = pe_fixture::Fixture()) {
    if (fx.resources.empty()) {
        fx.resources = pe_fixture::LauncherResources();
    }
    return pe_fixture::MakeProgram(fx);
}

// One launcher check case: change edits a fixture that starts with the launcher's resources,
// allowPe32Plus adds --allow-pe32plus to the command, and error is the expected text after the
// stub's path.
struct StubCase {
    const char* what;
    std::function<void(pe_fixture::Fixture*)> change;
    bool allowPe32Plus;
    std::string error; // after "STUB: "; empty when accepted
};

TEST_F(Cli, OnlyALauncherCarriesThePayload) {
    using pe_fixture::Fixture;
    const std::string lacks = "is not a launcher: it lacks ";
    // The lower-case names case is accepted, so resource names are matched without regard to case.
    // The last case shows that --allow-pe32plus lifts only the 64-bit refusal: a PE32+ DLL is
    // still refused as a DLL.
    const StubCase cases[] = {
        {"launcher", [](Fixture*) {}, false, ""},
        {"DLL", [](Fixture* f) { f->dll = true; }, false, "is a DLL, not a launcher program"},
        {"console", [](Fixture* f) { f->subsystem = 3; }, false, "is a console program; the launcher is a GUI program"},
        {"EFI", [](Fixture* f) { f->subsystem = 10; }, false, "has subsystem 10; the launcher is a GUI program"},
        {"no resources",
         [](Fixture* f) {
             f->resources = {{10, u"OTHER"}};
         },
         false, lacks + "the dialog \"AUTO_ZEP\", the bitmap \"VEL_L\" and the icon group \"G_ICON\""},
        {"no dialog",
         [](Fixture* f) {
             f->resources = {{2, u"VEL_L"}, {14, u"G_ICON"}};
         },
         false, lacks + "the dialog \"AUTO_ZEP\""},
        {"bitmap of another type",
         [](Fixture* f) {
             f->resources = {{5, u"AUTO_ZEP"}, {10, u"VEL_L"}, {14, u"G_ICON"}};
         },
         false, lacks + "the bitmap \"VEL_L\""},
        {"names in lower case",
         [](Fixture* f) {
             f->resources = {{2, u"vel_l"}, {5, u"auto_zep"}, {14, u"g_icon"}};
         },
         false, ""},
        {"PE32+", [](Fixture* f) { f->plus = true; }, false,
         "is a 64-bit (PE32+) program; the launcher is a 32-bit PE32 program (--allow-pe32plus takes the x86_64 "
         "test build's)"},
        {"PE32+ allowed", [](Fixture* f) { f->plus = true; }, true, ""},
        {"PE32+ DLL allowed", [](Fixture* f) { f->plus = f->dll = true; }, true, "is a DLL, not a launcher program"},
    };
    // The inputs hold an install.exe and a .zep entry with an "Install=" line. The packer then has
    // none of the warnings seen in MessagesSayWhatIsWrong, so an accepted run's error text can be
    // expected to be empty.
    Write("in/install.exe", {'M', 'Z'});
    Write("in/setup.zep", {'I', 'n', 's', 't', 'a', 'l', 'l', '=', 'P'});
    // The payload that wrap takes. It is made once and shared by every case.
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    std::string error;
    for (const StubCase& k : cases) {
        SCOPED_TRACE(k.what);
        Fixture fx;
        fx.resources = pe_fixture::LauncherResources();
        k.change(&fx);
        // stub.exe is rewritten for each case, so no case sees an earlier case's launcher.
        ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(fx), &error));
        // pack (from the folder) and wrap (from p.bin) must both apply the same launcher check,
        // with the same message.
        for (const char* command : {"pack", "wrap"}) {
            // Removed before each run, so the Exists check after a refusal shows that this run
            // wrote nothing. Without it, a leftover from an accepted run would show.
            fs::remove(fs::u8path(Path("out.exe")));
            std::vector<std::string> args = {
                command, "--launcher",    Path("stub.exe"),
                "-o",    Path("out.exe"), std::string(command) == "pack" ? Path("in") : Path("p.bin"),
                "-q"};
            if (k.allowPe32Plus) {
                args.push_back("--allow-pe32plus");
            }
            Outcome run = Velpack(args);
            if (k.error.empty()) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                // An accepted launcher must also give an output that verify finds whole.
                EXPECT_EQ(Velpack({"verify", Path("out.exe")}).status, 0);
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "velpack: error: " + Path("stub.exe") + ": " + k.error + "\n");
                EXPECT_FALSE(Exists("out.exe"));
            }
        }
    }
}

TEST_F(Cli, NoLauncherTellsWhereItLooked) {
    // The test program stands in for velpack: nothing lies beside it or in
    // its ../share/velpack.
    std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // The two places named in the message: velexe.exe beside the executable, and in
    // ../share/velpack. The asserts make sure neither exists, so the test cannot pick up a real
    // launcher.
    std::string shared = JoinPath(JoinPath(ParentFolder(folder), "share"), "velpack");
    ASSERT_FALSE(fs::exists(fs::u8path(JoinPath(folder, "velexe.exe"))));
    ASSERT_FALSE(fs::exists(fs::u8path(JoinPath(shared, "velexe.exe"))));
    Write("in/a.txt", {'a'});
    for (const char* command : {"pack", "wrap"}) {
        Outcome run = Velpack({command, "-o", Path("out.exe"), Path("in")});
        // Status 2, with the "Try 'velpack --help'" line: a missing launcher is answered as a
        // usage error, not as a refused input (status 1).
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "velpack: error: no launcher: velexe.exe is neither beside velpack (in " + folder +
                               ") nor in " + shared +
                               "; give one with --launcher STUB (or use --payload-only)\n"
                               "Try 'velpack --help' for more information.\n");
        EXPECT_FALSE(Exists("out.exe"));
    }
}

// A case whose arguments and expected message are written with "/" and "@". The native lambda
// below turns them into the platform's paths.
struct OutputCase {
    const char* what;
    std::vector<std::string> args; // "@" stands for the test folder
    std::string error;             // after "velpack: error: "
};

TEST_F(Cli, OutputThatWouldReplaceAnInputIsRefused) {
    const char s = fs::path::preferred_separator;
    // Turns each "/" into the platform separator and each "@" into the test folder. Expected
    // messages go through it too, because the output path is quoted as it was given.
    auto native = [&](std::string text) {
        std::replace(text.begin(), text.end(), '/', s);
        size_t at;
        while ((at = text.find('@')) != std::string::npos) {
            text.replace(at, 1, root_.u8string());
        }
        return text;
    };
    std::vector<OutputCase> cases = {
        {"the input itself",
         {"pack", "--payload-only", "-o", "@/in/a.txt", "@/in/a.txt"},
         "@/in/a.txt: output is the input @/in/a.txt"},
        {"the input by another path",
         {"pack", "--payload-only", "-o", "@/in/../in/b.txt", "@/in/a.txt", "@/in/b.txt"},
         "@/in/../in/b.txt: output is the input @/in/b.txt"},
        {"new file in an input folder",
         {"pack", "--payload-only", "-o", "@/in/z", "@/in"},
         "@/in/z: output lies in the input folder @/in and would be packed itself"},
        {"file of an input folder",
         {"pack", "--payload-only", "-o", "@/in/a.txt", "@/in"},
         "@/in/a.txt: output lies in the input folder @/in and would be packed itself"},
        {"the input folder", {"pack", "--payload-only", "-o", "@/in", "@/in"}, "@/in: output is the input @/in"},
        {"the launcher",
         {"pack", "--launcher", "@/stub.exe", "-o", "@/stub.exe", "@/in/a.txt"},
         "@/stub.exe: output is the launcher @/stub.exe"},
        {"wrap over its payload",
         {"wrap", "@/p.bin", "--launcher", "@/stub.exe", "-o", "@/p.bin"},
         "@/p.bin: output is the payload @/p.bin"},
        {"wrap over its launcher",
         {"wrap", "@/p.bin", "--launcher", "@/stub.exe", "-o", "@/stub.exe"},
         "@/stub.exe: output is the launcher @/stub.exe"},
    };
    Write("in/a.txt", {'a'});
    Write("in/b.txt", {'b'});
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), Launcher(), &error));
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    const Bytes payload = Read("p.bin");
    const Bytes stub = Read("stub.exe");
    for (const OutputCase& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> args;
        for (const std::string& a : k.args) {
            args.push_back(native(a));
        }
        Outcome run = Velpack(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velpack: error: " + native(k.error) + "\n");
        // After every refusal, the inputs, the payload and the launcher keep their bytes, and no
        // new file appears in the input folder.
        EXPECT_EQ(Read("in/a.txt"), Bytes({'a'}));
        EXPECT_EQ(Read("in/b.txt"), Bytes({'b'}));
        EXPECT_EQ(Read("p.bin"), payload);
        EXPECT_EQ(Read("stub.exe"), stub);
        EXPECT_FALSE(Exists("in/z"));
    }
}

TEST_F(Cli, NamesTheLauncherTakesForOneAreReported) {
    // Case folded as Windows folds Windows-1252 names; a name over the 63
    // bytes the launcher reads is refused on its own, never cut into another.
    const std::string longA = std::string(63, 'n') + "A";
    const std::string longB = std::string(63, 'n') + "B";
    // Laid out here: the packer itself refuses these.
    std::vector<vel_payload::Bytes> records;
    // Entries 0–7. Entry 2 folds to entry 0's name; 3 and 4 are too long; 5 repeats entry 1; 7 is
    // entry 6 in upper case in Windows-1252. The messages print these names in UTF-8.
    for (const std::string& name : {std::string("Read.me"), std::string("b"), std::string("READ.ME"), longA, longB,
                                    std::string("b"), std::string("\xE9t\xE9"), std::string("\xC9T\xC9")}) {
        vel_payload::TestEntry fields;
        fields.name = name;
        fields.info = MakeInfoText(0x01D5000000000000ull);
        // Each entry stores the one byte '0' plus its index, so no two entries share data.
        fields.stored = {static_cast<uint8_t>('0' + records.size())};
        fields.dataSize = 1;
        records.push_back(vel_payload::BuildRecord(fields));
    }
    Bytes c = vel_payload::BuildContainer(records);
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), c, &error));
    const std::string same = "name is the same file as an earlier entry's on Windows: entry ";
    const std::string prefix = "velpack: error: " + Path("p.bin") + ": entry ";
    const std::string tooLong = " (" + std::string(63, 'n') + "): name is longer than 63 bytes\n";
    const std::string clashes = prefix + "2 (READ.ME): " + same + "0 (Read.me)\n" + prefix + "3" + tooLong + prefix +
                                "4" + tooLong + prefix + "5 (b): " + same + "1 (b)\n" + prefix +
                                "7 (\xC3\x89T\xC3\x89): " + same + "6 (\xC3\xA9t\xC3\xA9)\n";

    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 1);
    // list still prints all 8 entries on standard output while it reports the clashes and fails.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 8);
    EXPECT_EQ(list.err, clashes);
    Outcome verify = Velpack({"verify", Path("p.bin")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "");
    EXPECT_EQ(verify.err, clashes);
    fs::create_directories(fs::u8path(Path("out")));
    Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, clashes);
    // extract checks every name before writing, so nothing reaches the folder.
    EXPECT_TRUE(fs::is_empty(fs::u8path(Path("out"))));
}

TEST_F(Cli, ExtractOfAPayloadThatDoesNotRestoreWritesNothing) {
    PackEntry good;
    good.name = "good";
    good.data = {'g'};
    PackEntry odd = good;
    odd.name = "odd";
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({good, odd}, PackOptions(), &c, &error));
    // Entry 1 gets a method the launcher does not know, under a sound checkword.
    size_t at = kContainerHeadSize + pe_fixture::Get32(c, kContainerHeadSize);
    pe_fixture::Put32(c, at + kRecordMethodOffset, 8);
    // The checkword is computed again over record 1 to the end of the container. The unknown
    // method is then the only fault, and the error must name it rather than a checkword mismatch.
    pe_fixture::Put32(c, at + kRecordCheckwordOffset, RecordCheckword(&c[at], static_cast<int32_t>(c.size() - at)));
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), c, &error));
    fs::create_directories(fs::u8path(Path("out")));
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("p.bin") + ": entry 1 (odd): storage method 8 is unknown\n");
    // Although entry 0 is sound, the failure of entry 1 leaves the folder empty: the whole payload
    // is checked before anything is written.
    EXPECT_TRUE(fs::is_empty(fs::u8path(Path("out"))));
}

struct MessageCase {
    const char* what;
    std::vector<std::string> args; // "@" is the test folder
    int status;
    std::string out; // exact texts, "@" for the test folder
    std::string err;
};

TEST_F(Cli, MessagesSayWhatIsWrong) {
    Write("one/a", {'1'});
    Write("empty.bin", {});
    Write("byte.bin", {0x10});
    Write("three.bin", {0x10, 1, 0});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("one")}).status, 0);
    // The size is taken before the extra byte is added, so it matches the q.bin that "one entry
    // packed" makes from the same folder. tail.bin is p.bin plus one byte that cannot be a record.
    Bytes tail = Read("p.bin");
    const std::string size = std::to_string(tail.size());
    tail.push_back(0);
    Write("tail.bin", tail);
    // Data sizes the launcher has no room for (it needs the size plus
    // kEntryBlockSlack in a signed 32-bit number), refused before the data is
    // looked at; the largest it can write is judged on its data.
    struct Huge {
        const char* file;
        int32_t method;
        int32_t dataSize;
    };
    // 0x7FFFFFF6 is 2147483638, one past the limit of 2147483637 quoted in noRoom; 0x7FFFFFFF is
    // the largest int32. The last case sits exactly at kEntryDataSizeMax. It passes the size check
    // and fails only because its 4 stored bytes differ from its data size, which shows the limit
    // itself is allowed.
    const Huge huge[] = {{"huge-packed.bin", kMethodCompressed, 0x7FFFFFF6},
                         {"huge-packed-max.bin", kMethodCompressedInverted, 0x7FFFFFFF},
                         {"huge-plain.bin", kMethodPlain, 0x7FFFFFF6},
                         {"largest-plain.bin", kMethodPlain, kEntryDataSizeMax}};
    for (const Huge& h : huge) {
        vel_payload::TestEntry fields;
        fields.name = "big";
        fields.info = MakeInfoText(0x01D5000000000000ull);
        fields.method = h.method;
        // Four stored bytes in every case. The size checks must come first, since the data could
        // never restore to these sizes.
        fields.stored = Bytes{0x10, 0, 0, 0};
        fields.dataSize = h.dataSize;
        Write(h.file, vel_payload::BuildContainer({vel_payload::BuildRecord(fields)}));
    }
    const std::string noRoom = " is larger than the launcher can write (at most 2147483637)\n";
    std::vector<MessageCase> cases = {
        {"an empty file", {"verify", "@/empty.bin"}, 1, "", "velpack: error: @/empty.bin: empty: no payload head\n"},
        {"one byte",
         {"list", "@/byte.bin"},
         1,
         "",
         "velpack: error: @/byte.bin: 1 byte: too short for a payload head (4 bytes)\n"},
        {"three bytes",
         {"extract", "@/three.bin", "-C", "@"},
         1,
         "",
         "velpack: error: @/three.bin: 3 bytes: too short for a payload head (4 bytes)\n"},
        {"one byte behind",
         {"verify", "@/tail.bin"},
         1,
         "",
         "velpack: error: @/tail.bin: 1 byte behind entry 0 is not a whole record\n"},
        {"one entry", {"verify", "@/p.bin"}, 0, "@/p.bin: 1 entry, all sound\n", ""},
        {"compressed, one byte over the launcher's room",
         {"verify", "@/huge-packed.bin"},
         1,
         "",
         "velpack: error: @/huge-packed.bin: entry 0 (big): data size 2147483638" + noRoom},
        {"compressed, the largest size",
         {"verify", "@/huge-packed-max.bin"},
         1,
         "",
         "velpack: error: @/huge-packed-max.bin: entry 0 (big): data size 2147483647" + noRoom},
        {"plain, over the launcher's room",
         {"verify", "@/huge-plain.bin"},
         1,
         "",
         "velpack: error: @/huge-plain.bin: entry 0 (big): data size 2147483638" + noRoom},
        {"plain, the largest the launcher writes",
         {"verify", "@/largest-plain.bin"},
         1,
         "",
         "velpack: error: @/largest-plain.bin: entry 0 (big): stored size 4 differs from data size 2147483637\n"},
        {"one entry packed",
         {"pack", "--payload-only", "-o", "@/q.bin", "@/one"},
         0,
         "@/q.bin: 1 entry, payload " + size + " bytes\n",
         "velpack: warning: @/q.bin: no entry describes the installation (a name holding \".zep\" with an "
         "\"Install=\" line); the setup will only show \"Aucune information d'installation !\"\n"
         "velpack: warning: @/q.bin: no entry is named install.exe\n"},
        {"extract into a file",
         {"extract", "@/p.bin", "-C", "@/p.bin"},
         1,
         "",
         "velpack: error: @/p.bin: not a folder\n"},
        {"extract into nothing",
         {"extract", "@/p.bin", "-C", "@/none"},
         1,
         "",
         "velpack: error: @/none: no such folder\n"},
    };
    // Unlike native, this expands only "@". The "/" in these paths is kept, and the messages quote
    // paths as given.
    auto expand = [&](std::string text) {
        size_t at;
        while ((at = text.find('@')) != std::string::npos) {
            text.replace(at, 1, root_.u8string());
        }
        return text;
    };
    for (const MessageCase& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> args;
        for (const std::string& a : k.args) {
            args.push_back(expand(a));
        }
        Outcome run = Velpack(args);
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.out, expand(k.out));
        EXPECT_EQ(run.err, expand(k.err));
    }
}

TEST_F(Cli, ExtractWritesOnlyOverRegularFiles) {
    Write("in/a", {'a'});
    Write("in/b", {'b'});
    Write("in/c", {'c'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Write("out/c", {'o', 'l', 'd'});
    // A folder takes the place of entry a in the output folder.
    fs::create_directories(fs::u8path(Path("out/a")));
    std::string expected =
        "velpack: error: " + JoinPath(Path("out"), "a") + ": exists and is a folder, not a regular file\n";
    Outcome run = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected);
    // The run fails on out/a, yet out/c, a regular file, is still overwritten with the payload's
    // data.
    EXPECT_EQ(Read("out/c"), Bytes({'c'}));
}

// Standard output on a full disk: every write fails.
class FullBuffer : public std::streambuf {
  protected:
    // No buffer is set, so every character reaches overflow. Returning eof there makes each write
    // fail, as on a full disk.
    int overflow(int) override { return traits_type::eof(); }
};

TEST_F(Cli, ALostSummaryLeavesTheOutputAndSaysSo) {
    Write("in/install.exe", {'M', 'Z'});
    Write("in/setup.zep", {'I', 'n', 's', 't', 'a', 'l', 'l', '=', 'P'});
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), Launcher(), &error));
    for (const std::string& output : {Path("p.bin"), Path("setup.exe")}) {
        SCOPED_TRACE(output);
        std::vector<std::string> args = {"pack", "-o", output, Path("in")};
        // The second argument picks the mode: --payload-only for p.bin, a launcher for setup.exe.
        // This runs both kinds of output through the same lost summary.
        args.insert(args.begin() + 1, output == Path("p.bin") ? "--payload-only" : "--launcher=" + Path("stub.exe"));
        FullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        // RunVelpack is called with the failing stream as standard output. The run is refused, but
        // the message states that the output file is complete, and verify confirms it.
        EXPECT_EQ(RunVelpack(args, out, err), kExitRefused);
        EXPECT_EQ(err.str(), "velpack: error: cannot write the summary to standard output; " + output +
                                 " is written and complete\n");
        EXPECT_EQ(Velpack({"verify", output}).status, kExitOk);
    }
}

TEST(CliProgress, TextOfTheLine) {
    // Byte counts are shown in the unit of the total: 3 << 19 is 1.5 MiB of 4 MiB. The rate is
    // bytes over the last argument: 1.5 MiB in 1.0 gives 1.5 MiB/s, 3 GiB in 2.0 gives 1.5 GiB/s.
    // With 0.0, the rate shows as 0.0 rather than failing.
    EXPECT_EQ(ProgressText(1, 3, 3 << 19, 4 << 20, 1.0), "velpack: 1/3 files, 1.5 of 4.0 MiB, 1.5 MiB/s");
    EXPECT_EQ(ProgressText(0, 2, 0, 2048, 0.0), "velpack: 0/2 files, 0.0 of 2.0 KiB, 0.0 KiB/s");
    EXPECT_EQ(ProgressText(7, 7, 3ull << 30, 3ull << 30, 2.0), "velpack: 7/7 files, 3.0 of 3.0 GiB, 1.5 GiB/s");
}

TEST_F(Cli, ProgressLineOnlyOnATerminalAndNotQuiet) {
    // 5000 + 3000 + 0 bytes is 8000, which the line shows as 7.8 KiB. The empty file c still
    // counts as one of the 3 files.
    Write("in/install.exe", Bytes(5000, 'a'));
    Bytes description(3000, 'b');
    std::string install = "Install=P";
    std::copy(install.begin(), install.end(), description.begin());
    Write("in/setup.zep", description);
    Write("in/c", {});
    // The second argument has Velpack run as if standard error were a terminal.
    Outcome shown = Velpack({"pack", "--payload-only", "-o", Path("p.bin"), Path("in")}, true);
    EXPECT_EQ(shown.status, 0);
    // Redrawn in place: carriage returns, one line end at the very end.
    EXPECT_EQ(shown.err.rfind("\rvelpack: 0/3 files, 0.0 of 7.8 KiB, ", 0), 0u) << shown.err;
    size_t last = shown.err.rfind('\r');
    const std::string done = "\rvelpack: 3/3 files, 7.8 of 7.8 KiB, ";
    EXPECT_EQ(shown.err.compare(last, done.size(), done), 0) << shown.err;
    // The only line end is the last character. Every redraw before it begins with a carriage
    // return.
    EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1);
    EXPECT_EQ(shown.out, Path("p.bin") + ": 3 entries, payload " + std::to_string(Read("p.bin").size()) + " bytes\n");
    // Neither a non-terminal (even with -j2) nor a quiet terminal run may draw the line. Their
    // error text must stay empty.
    for (bool terminal : {false, true}) {
        Outcome hidden =
            Velpack({"pack", "--payload-only", terminal ? "-q" : "-j2", "-o", Path("p.bin"), Path("in")}, terminal);
        EXPECT_EQ(hidden.status, 0);
        EXPECT_EQ(hidden.err, "");
    }
}

} // namespace
