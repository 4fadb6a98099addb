// The velpack command line run in-process over real files: round trips,
// listings, refusals with their exact messages, and exit codes.
#include "archive/format.h"
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"
#include "tests/payload_builder.h"
#include "tests/test_data.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/cli/option_table.h"
#include "tools/velpack/pe/resource_tree.h"

using namespace vel_format;

namespace {

// Files of every shape, with times before 1970, far ahead, and odd units.
struct Sample {
    // Name relative to in/, then contents, then a Windows file time in 100 ns units, whose 1970
    // point is 116444736000000000.
    std::string name;
    Bytes data;
    uint64_t time;
};

// Ten samples: RoundTripKeepsBytesAndTimes expects "10 entries" from verify, so adding one means
// changing that string. Because the last two are an install.exe and a .zep holding "Install=",
// pack's stderr stays empty.
std::vector<Sample> Samples() {
    return {
        {"empty.txt", {}, 0x01D0000000000001ull},
        {"one.bin", {0x00}, 116444736000000000ull}, // 1970-01-01
        {"ff.bin", {0xFF}, 100000000000000000ull},  // 1917
        {"run.bin", Bytes(65536, 'A'), 0x01DA123456789ABCull},
        {"all256.bin", test_data::AllValues(1), 0x0200000000000000ull}, // 2245
        {"random.bin", test_data::Random(300000, 11), 0x01D9FFFFFFFFFFFFull},
        {"mixed.dat", test_data::Mixed(50000, 11), 0x01D9000000000000ull},
        {"caf\xC3\xA9 \xE2\x82\xAC.txt", {'e', 'u', 'r', 'o'}, 0x01D9000012345678ull},
        // What a setup needs, so that no warning is due.
        {"install.exe", {'M', 'Z'}, 0x01D9000012345678ull},
        {"setup.zep", {'I', 'n', 's', 't', 'a', 'l', 'l', '=', 'P'}, 0x01D9000012345678ull},
    };
}

// For each of four flag sets, packs the samples, verifies, extracts into a fresh folder, and
// compares each file's bytes and time.
TEST_F(Cli, RoundTripKeepsBytesAndTimes) {
    for (const Sample& s : Samples()) {
        Write("in/" + s.name, s.data, s.time);
    }
    // Each string is split on blanks into separate arguments: "" adds none, and "--invert --store"
    // adds two.
    for (const char* flags : {"", "--invert", "--store", "--invert --store"}) {
        SCOPED_TRACE(flags);
        std::vector<std::string> args = {"pack", "--payload-only", "-q", "-o", Path("p.bin")};
        std::istringstream words(flags);
        for (std::string w; words >> w;) {
            args.push_back(w);
        }
        args.push_back(Path("in"));
        Outcome pack = Velpack(args);
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(pack.out, "");
        EXPECT_EQ(pack.err, "");

        Outcome verify = Velpack({"verify", Path("p.bin")});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_EQ(verify.out, Path("p.bin") + ": 10 entries, all sound\n");

        // out is wiped and remade on each pass, so files from a previous flag set cannot satisfy
        // this pass's checks.
        fs::remove_all(fs::u8path(Path("out")));
        fs::create_directories(fs::u8path(Path("out")));
        Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
        ASSERT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(extract.out, "");
        for (const Sample& s : Samples()) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(Read("out/" + s.name), s.data);
            EXPECT_EQ(Time("out/" + s.name), s.time);
        }
    }
}

TEST_F(Cli, ListShowsOneLinePerEntry) {
    // One day (86400 s at 10^7 units per second) after the 1970 point, so b.txt lists as
    // 1970-01-02T00:00:00Z.
    Write("in/b.txt", {'h', 'i'}, 116444736000000000ull + 86400ull * 10000000ull);
    Write("in/a.txt", {}, 116444736000000000ull);
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 0);
    // a.txt is listed first although b.txt was written first. Each line holds five fields and the
    // name, separated by tabs.
    EXPECT_EQ(list.out, "0\t0\t0\t0\t1970-01-01T00:00:00Z\ta.txt\n"
                        "1\t0\t2\t2\t1970-01-02T00:00:00Z\tb.txt\n");
    EXPECT_EQ(list.err, "");
    // A single file can be packed alone and becomes entry 0. With --invert, the second field turns
    // from 0 to 1.
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "--invert", "-o", Path("q.bin"), Path("in/b.txt")}).status, 0);
    EXPECT_EQ(Velpack({"list", Path("q.bin")}).out, "0\t1\t2\t2\t1970-01-02T00:00:00Z\tb.txt\n");
}

// A record whose info text has no time keys lists "-" in place of the time.
TEST_F(Cli, ListShowsADashWithoutTimeKeys) {
    PackEntry e;
    e.name = "x";
    e.data = {1};
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({e}, PackOptions(), &c, &error));
    // Rewrite the info text's keys so they are no longer found, then fix
    // the checkword.
    std::string info = MakeInfoText(0);
    // Locates "DWCL" in the container: past the container head, the record header and one more
    // byte, at its offset in a freshly made info text. This relies on MakeInfoText(0) matching the
    // text BuildContainer wrote.
    size_t at = kContainerHeadSize + kRecordHeaderSize + 1 + info.find("DWCL");
    c[at] = 'Q';
    // "DWCH" lies at the same distance from "DWCL" as in the reference text, so one byte of each
    // key is spoiled.
    c[at + info.find("DWCH") - info.find("DWCL")] = 'Q';
    // The checkword covers everything after the container head. Without recomputing it, list would
    // stop on the damage error instead of printing the dash.
    uint32_t check = RecordCheckword(&c[kContainerHeadSize], static_cast<int32_t>(c.size() - kContainerHeadSize));
    std::memcpy(&c[kContainerHeadSize + kRecordCheckwordOffset], &check, 4);
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), c, &error));
    EXPECT_EQ(Velpack({"list", Path("p.bin")}).out, "0\t0\t1\t1\t-\tx\n");
}

// -j 1 and the attached form -j4 must yield identical bytes, so the thread count cannot change the
// output.
TEST_F(Cli, SameInputsGiveTheSameBytes) {
    for (const Sample& s : Samples()) {
        Write("in/" + s.name, s.data, s.time);
    }
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-j", "1", "-o", Path("a.bin"), Path("in")}).status, 0);
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-j4", "-o", Path("b.bin"), Path("in")}).status, 0);
    EXPECT_EQ(Read("a.bin"), Read("b.bin"));
}

TEST_F(Cli, FilesAndFoldersInTheGivenOrder) {
    Write("d/z", {'z'});
    Write("d/m", {'m'});
    Write("first", {'f'});
    // Without -q, pack prints a summary on stdout: the entry count and the payload's real size in
    // bytes.
    Outcome pack = Velpack({"pack", "--payload-only", "-o", Path("p.bin"), Path("first"), Path("d")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, Path("p.bin") + ": 3 entries, payload " + std::to_string(Read("p.bin").size()) + " bytes\n");
    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_NE(list.out.find("\tfirst\n"), std::string::npos);
    // Command-line order holds: "first" precedes d's contents. Inside d, m precedes z although z
    // was written first.
    EXPECT_LT(list.out.find("\tfirst\n"), list.out.find("\tm\n"));
    EXPECT_LT(list.out.find("\tm\n"), list.out.find("\tz\n"));
}

TEST_F(Cli, RefusedInputsWriteNothing) {
    // Each case gives a label, the files to create, the paths handed to pack, and the end of the
    // expected message. The same-name case collides because Read.me and READ.ME differ only in
    // case. The long-name case is 64 bytes, one over the limit.
    std::vector<Refusal> cases = {
        {"missing", {}, {"nothere"}, "/nothere: no such file or folder\n"},
        {"sub-folder",
         {"f/a", "f/sub/b"},
         {"f"},
         "/f: folder holds the sub-folder \"sub\" (the launcher writes flat files)\n"},
        {"long name",
         {std::string(64, 'L')},
         {std::string(64, 'L')},
         "/" + std::string(64, 'L') + ": name is longer than 63 bytes\n"},
        {"same name twice",
         {"x/Read.me", "y/READ.ME"},
         {"x", "y"},
         "/y/READ.ME: name is the same file as an earlier entry's on Windows: @/x/Read.me\n"},
        {"unmappable",
         {"\xE4\xB8\xAD.txt"},
         {"\xE4\xB8\xAD.txt"},
         "/\xE4\xB8\xAD.txt: name cannot be written in Windows-1252\n"},
    };
    for (const Refusal& k : cases) {
        ExpectRefused(k);
    }
}

TEST_F(Cli, DamagedEntryStopsListVerifyAndExtractWritesNothing) {
    Write("in/a", {'1', '2'});
    Write("in/b", {'3', '4'});
    Write("in/c", {'5', '6'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Bytes c = Read("p.bin");
    std::string error;
    // The last byte of entry 1's data ("4").
    size_t size0 = c[kContainerHeadSize] | c[kContainerHeadSize + 1] << 8;
    size_t size1 = c[kContainerHeadSize + size0] | c[kContainerHeadSize + 1 + size0] << 8;
    // Flipping the low bit leaves every size intact, so the records still parse and only entry 1's
    // checkword disagrees.
    c[kContainerHeadSize + size0 + size1 - 1] ^= 1;
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), c, &error));
    const std::string message =
        "velpack: error: " + Path("p.bin") + ": entry 1: checkword does not match: the record is damaged\n";

    Outcome verify = Velpack({"verify", Path("p.bin")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.err, message);
    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, message);
    // list prints entry 0 before it meets the damage and then stops, giving exactly one line that
    // starts with index 0.
    EXPECT_EQ(list.out.substr(0, 4), "0\t0\t");
    EXPECT_EQ(list.out.find('\n'), list.out.size() - 1); // entry 0 alone
    fs::create_directories(fs::u8path(Path("out")));
    Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, message);
    // The whole payload is checked first: entry 0 is sound but not written.
    EXPECT_FALSE(Exists("out/a"));
    EXPECT_FALSE(Exists("out/b"));
    EXPECT_FALSE(Exists("out/c"));
}

TEST_F(Cli, CutOrBrokenContainersAreDamaged) {
    Write("in/a", {'1', '2'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Bytes c = Read("p.bin");
    std::string error;
    // One byte cut from the end makes the only record run past the container.
    Bytes cut(c.begin(), c.end() - 1);
    ASSERT_TRUE(WriteFileReplacing(Path("cut.bin"), cut, &error));
    Outcome run = Velpack({"verify", Path("cut.bin")});
    EXPECT_EQ(run.status, 1);
    // With one entry, the record spans everything after the container head, so its stated size is
    // c.size() - kContainerHeadSize, one byte more than remains after the cut.
    EXPECT_EQ(run.err, "velpack: error: " + Path("cut.bin") + ": entry 0: record size " +
                           std::to_string(c.size() - kContainerHeadSize) + " runs outside the container\n");
    Bytes tail = c;
    // Three stray bytes are too few to be a record, so they are reported as a tail behind entry 0
    // rather than parsed.
    tail.insert(tail.end(), {0, 0, 0});
    ASSERT_TRUE(WriteFileReplacing(Path("tail.bin"), tail, &error));
    run = Velpack({"verify", Path("tail.bin")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("tail.bin") + ": 3 bytes behind entry 0 are not a whole record\n");
}

TEST_F(Cli, NamesTheLauncherRefusesAreToldAndNothingIsExtracted) {
    // Every name the launcher's rule refuses, in one payload between sound
    // entries: list, verify and extract tell each with its reason, the way
    // the launcher refuses the payload before it writes anything.
    const std::string reserved = "name holds one of \\ / : \" < > | ? *";
    // Pairs of name and expected reason: ".", "..", separators and a drive prefix, control bytes,
    // trailing dots or blanks, device names with and without extension, a 64-byte name, and copies
    // of entry 0's name in either case.
    const std::pair<std::string, std::string> refused[] = {
        {"..", "name is \".\" or \"..\""},
        {".", "name is \".\" or \"..\""},
        {"../evil", reserved},
        {"..\\evil", reserved},
        {"c:evil", reserved},
        {"a\"b", reserved},
        {"what?", reserved},
        {"", "name is empty"},
        {std::string("\0x", 2), "name holds a control character"},
        {"a\tb", "name holds a control character"},
        {"\x1B[2J", "name holds a control character"},
        {"install.exe.", "name ends in a dot or a blank"},
        {"install.exe ", "name ends in a dot or a blank"},
        {"...", "name ends in a dot or a blank"},
        {" ", "name ends in a dot or a blank"},
        {". .", "name ends in a dot or a blank"},
        {"CON", "name is a Windows device name"},
        {"NUL", "name is a Windows device name"},
        {"nul.txt", "name is a Windows device name"},
        {"aux.txt", "name is a Windows device name"},
        {"COM1", "name is a Windows device name"},
        {"LPT1.log", "name is a Windows device name"},
        {std::string(64, 'n'), "name is longer than 63 bytes"},
        {"install.exe", "name is the same file as an earlier entry's on Windows: entry 0 (install.exe)"},
        {"INSTALL.EXE", "name is the same file as an earlier entry's on Windows: entry 0 (install.exe)"},
    };
    std::vector<PackEntry> entries;
    PackEntry first;
    first.name = "install.exe";
    first.data = {'M', 'Z'};
    entries.push_back(first);
    std::string expected;
    // Each refused entry is followed by a sound one, so refused entries sit at indexes 1, 3, 5 and
    // so on. entries.size() before the push is the bad entry's index. The shown name is cut to 63
    // bytes, converted from Windows-1252 to UTF-8, and has its control characters escaped.
    for (const auto& [name, reason] : refused) {
        PackEntry bad;
        bad.name = name;
        bad.data = {'x'};
        const std::string shown = EscapeControls(Cp1252ToUtf8(name.substr(0, 63)));
        expected += "velpack: error: " + Path("p.bin") + ": entry " + std::to_string(entries.size()) + " (" + shown +
                    "): " + reason + "\n";
        entries.push_back(bad);
        PackEntry good;
        // Uses the entry's own index (fine2 after the bad entry at 1), so sound names stay
        // distinct and raise no duplicate error.
        good.name = "fine" + std::to_string(entries.size());
        good.data = {'g'};
        entries.push_back(good);
    }
    // Laid out here: the packer refuses all of these.
    std::string error;
    // Records are built with the test builders directly, every one with the same time, so no
    // packer check stands in the way.
    std::vector<vel_payload::Bytes> records;
    for (const PackEntry& e : entries) {
        vel_payload::TestEntry fields;
        fields.name = e.name;
        fields.info = MakeInfoText(0x01D5000000000000ull);
        fields.stored = e.data;
        fields.dataSize = static_cast<int32_t>(e.data.size());
        records.push_back(vel_payload::BuildRecord(fields));
    }
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), vel_payload::BuildContainer(records), &error));

    Outcome list = Velpack({"list", Path("p.bin")});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, expected);
    // list still prints one line for every entry, good or bad, while it reports the bad ones on
    // stderr.
    EXPECT_EQ(static_cast<size_t>(std::count(list.out.begin(), list.out.end(), '\n')), entries.size());
    Outcome verify = Velpack({"verify", Path("p.bin")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.err, expected);
    EXPECT_EQ(verify.out, "");
    // Extracting one level down means "../evil", if written, would land in out/. The empty out/sub
    // and the missing out/evil together cover both places.
    fs::create_directories(fs::u8path(Path("out/sub")));
    Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out/sub")});
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, expected);
    EXPECT_EQ(extract.out, "");
    EXPECT_TRUE(fs::is_empty(fs::u8path(Path("out/sub"))));
    EXPECT_FALSE(Exists("out/evil"));
    // Nor does a setup program carry it.
    pe_fixture::Fixture launcher;
    launcher.resources = pe_fixture::LauncherResources();
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(launcher), &error));
    // wrap checks names too: it refuses the payload with the same messages and leaves no setup.exe
    // behind.
    Outcome wrap = Velpack({"wrap", Path("p.bin"), "--launcher", Path("stub.exe"), "-o", Path("setup.exe")});
    EXPECT_EQ(wrap.status, 1);
    EXPECT_EQ(wrap.err, expected);
    EXPECT_FALSE(Exists("setup.exe"));
}

TEST_F(Cli, ANameWithAByteWithoutCharacterIsExtracted) {
    // 0x81 has no character in Windows-1252: Windows names the file with
    // U+0081, which the rule takes; the listing shows it escaped.
    PackEntry odd;
    odd.name = "x\x81y";
    odd.data = {'o'};
    odd.fileTime = 116444736000000000ull;
    Bytes c;
    std::string error;
    ASSERT_TRUE(BuildContainer({odd}, PackOptions(), &c, &error));
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), c, &error));
    // The byte is escaped in the listing, yet extraction names the file with that character's
    // UTF-8 form, bytes C2 81.
    EXPECT_EQ(Velpack({"list", Path("p.bin")}).out, "0\t0\t1\t1\t1970-01-01T00:00:00Z\tx\\x81y\n");
    fs::create_directories(fs::u8path(Path("out")));
    Outcome extract = Velpack({"extract", Path("p.bin"), "-C", Path("out")});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(Read("out/x\xC2\x81y"), Bytes({'o'}));
}

TEST_F(Cli, SetupProgramCarriesThePayload) {
    std::string error;
    pe_fixture::Fixture fx;
    fx.resources = pe_fixture::LauncherResources();
    // The stub carries a 16-byte signature. Pack removes it and warns, asking for the setup
    // program to be signed again.
    fx.signatureBytes = 16;
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(fx), &error));
    Write("in/readme.txt", {'r'}, 0x01D0000000000000ull);
    Outcome pack = Velpack({"pack", "-q", "--launcher", Path("stub.exe"), "-o", Path("setup.exe"), Path("in")});
    EXPECT_EQ(pack.status, 0);
    // Three warnings in order, despite -q: first the stub's signature, then the two setup
    // warnings, since readme.txt alone gives neither a description nor an install.exe.
    EXPECT_EQ(pack.err, "velpack: warning: " + Path("stub.exe") +
                            ": signature removed (sign the setup program again)\n"
                            "velpack: warning: " +
                            Path("setup.exe") +
                            ": no entry describes the installation (a name holding \".zep\" with an \"Install=\" "
                            "line); the setup will only show \"Aucune information d'installation !\"\n"
                            "velpack: warning: " +
                            Path("setup.exe") + ": no entry is named install.exe\n");
    Outcome list = Velpack({"list", Path("setup.exe")});
    EXPECT_EQ(list.status, 0) << list.err;
    // Listing a program adds a closing line with its entry count and its signature state.
    EXPECT_EQ(list.out, "0\t0\t1\t1\t" + FormatFileTime(0x01D0000000000000ull) + "\treadme.txt\n" + Path("setup.exe") +
                            ": 1 entry, no Authenticode signature\n");
    Bytes setup = Read("setup.exe");
    Bytes payload;
    ASSERT_TRUE(FindPayload(setup, &payload, &error));

    // wrap puts the same payload in as it is.
    ASSERT_TRUE(WriteFileReplacing(Path("p.bin"), payload, &error));
    Outcome wrap = Velpack({"wrap", Path("p.bin"), "-o", Path("again.exe"), "--launcher=" + Path("stub.exe")});
    EXPECT_EQ(wrap.status, 0) << wrap.err;
    // Wrapping the payload taken out of setup.exe rebuilds setup.exe byte for byte. The launcher
    // is given here in the --launcher= form, after -o.
    EXPECT_EQ(Read("again.exe"), setup);

    // A payload packed with --payload-only is the one a setup program carries.
    Outcome bare = Velpack({"pack", "-q", "--payload-only", "-o", Path("bare.bin"), Path("in")});
    EXPECT_EQ(Read("bare.bin"), payload);

    // A program whose "EXE_DATA" holds "old", no container.
    pe_fixture::Fixture old;
    old.withResources = true;
    // withResources alone yields an EXE_DATA of three bytes, one short of the four-byte payload
    // head.
    ASSERT_TRUE(WriteFileReplacing(Path("old.exe"), pe_fixture::MakeProgram(old), &error));
    Outcome noPayload = Velpack({"list", Path("old.exe")});
    EXPECT_EQ(noPayload.status, 1);
    EXPECT_EQ(noPayload.err,
              "velpack: error: " + Path("old.exe") + ": 3 bytes: too short for a payload head (4 bytes)\n");
    // A default Fixture has no EXE_DATA resource at all.
    ASSERT_TRUE(WriteFileReplacing(Path("plain.exe"), pe_fixture::MakeProgram(pe_fixture::Fixture()), &error));
    noPayload = Velpack({"list", Path("plain.exe")});
    EXPECT_EQ(noPayload.status, 1);
    EXPECT_EQ(noPayload.err, "velpack: error: " + Path("plain.exe") + ": program carries no EXE_DATA resource\n");
}

TEST_F(Cli, WrapRefusesWhatIsNotASoundPayload) {
    std::string error;
    pe_fixture::Fixture launcher;
    launcher.resources = pe_fixture::LauncherResources();
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(launcher), &error));
    Write("in/a", {'1'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    Bytes c = Read("p.bin");
    // Altering the final byte keeps the layout but breaks entry 0's checkword, so wrap refuses the
    // damaged payload.
    c.back() ^= 0x10;
    ASSERT_TRUE(WriteFileReplacing(Path("bad.bin"), c, &error));
    Outcome run = Velpack({"wrap", Path("bad.bin"), "--launcher", Path("stub.exe"), "-o", Path("out.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "velpack: error: " + Path("bad.bin") + ": entry 0: checkword does not match: the record is damaged\n");
    // A program handed in where the payload belongs is refused, and out.exe is not created.
    run = Velpack({"wrap", Path("stub.exe"), "--launcher", Path("stub.exe"), "-o", Path("out.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("stub.exe") + ": is a program, not a bare payload\n");
    EXPECT_FALSE(Exists("out.exe"));
    // A three-byte file given as the launcher is refused, and again no output appears.
    ASSERT_TRUE(WriteFileReplacing(Path("bad.exe"), {'M', 'Z', 0}, &error));
    run = Velpack({"wrap", Path("p.bin"), "--launcher", Path("bad.exe"), "-o", Path("out.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("bad.exe") + ": not a Windows program (no MZ header)\n");
    EXPECT_FALSE(Exists("out.exe"));
}

struct UsageCase {
    std::vector<std::string> args;
    std::string error;
};

// Every usage error exits 2 with the message and a hint line on stderr and nothing on stdout.
// --help and --version exit 0.
TEST(CliUsage, ExitCodesAndMessages) {
    // Short options combine: "-q10" is -q followed by the digit run "10", reported as level '-10'.
    // The 40000-byte Comments value is still rejected by the version structure's 65535-byte limit
    // once written into the version information.
    const UsageCase cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"pack", "x"}, "pack needs -o OUT"},
        {{"pack", "-o", "out"}, "pack needs at least one PATH"},
        {{"pack", "-o"}, "option '--output' needs a value"},
        {{"pack", "--bogus", "-o", "o", "x"}, "unknown option '--bogus'"},
        {{"pack", "-x", "-o", "o", "x"}, "unknown option '-x'"},
        {{"pack", "--store=1", "-o", "o", "x"}, "option '--store' takes no value"},
        {{"pack", "-j", "0", "-o", "o", "x"}, "-j needs a number of threads from 1 to 9999, not '0'"},
        {{"pack", "-jx", "-o", "o", "x"}, "-j needs a number of threads from 1 to 9999, not 'x'"},
        {{"pack", "--payload-only", "--launcher", "s", "-o", "o", "x"},
         "--payload-only and --launcher exclude each other"},
        {{"pack", "--payload-only", "--allow-pe32plus", "-o", "o", "x"},
         "--payload-only and --allow-pe32plus exclude each other"},
        {{"pack", "--payload-only", "--icon", "a.ico", "-o", "o", "x"}, "--payload-only and --icon exclude each other"},
        {{"pack", "--payload-only", "--file-version", "1.0", "-o", "o", "x"},
         "--payload-only and --file-version exclude each other"},
        {{"pack", "--launcher", "s", "--version-info", "ProductName", "-o", "o", "x"},
         "--version-info takes KEY=VALUE, not 'ProductName'"},
        {{"pack", "--launcher", "s", "--version-info", "=x", "-o", "o", "x"},
         "--version-info takes KEY=VALUE, not '=x'"},
        {{"pack", "--launcher", "s", "--version-info", "A=1", "--version-info", "A=2", "-o", "o", "x"},
         "--version-info 'A' is given twice"},
        {{"pack", "--launcher", "s", "--version-info", "A=\xE9", "-o", "o", "x"}, "--version-info 'A': not UTF-8 text"},
        {{"pack", "--launcher", "s", "--version-info", "Comments=" + std::string(40000, 'v'), "-o", "o", "x"},
         "version information is longer than the 65535 bytes its structure can hold"},
        {{"pack", "--launcher", "s", "--file-version", "1.2.3.4.5", "-o", "o", "x"},
         "--file-version takes A.B.C.D (up to four numbers of 0 to 65535), not '1.2.3.4.5'"},
        {{"pack", "--launcher", "s", "--file-version", "1.70000", "-o", "o", "x"},
         "--file-version takes A.B.C.D (up to four numbers of 0 to 65535), not '1.70000'"},
        {{"wrap", "p", "--launcher", "s", "--product-version", "1..2", "-o", "o"},
         "--product-version takes A.B.C.D (up to four numbers of 0 to 65535), not '1..2'"},
        {{"wrap", "p", "--launcher", "s", "--file-version=-1", "-o", "o"},
         "--file-version takes A.B.C.D (up to four numbers of 0 to 65535), not '-1'"},
        {{"wrap", "p", "--launcher", "s", "--file-version=", "-o", "o"},
         "--file-version takes A.B.C.D (up to four numbers of 0 to 65535), not ''"},
        {{"wrap", "-o", "o"}, "wrap takes exactly one PAYLOAD"},
        {{"wrap", "p", "q", "-o", "o"}, "wrap takes exactly one PAYLOAD"},
        {{"list"}, "list takes exactly one FILE"},
        {{"verify", "a", "b"}, "verify takes exactly one FILE"},
        {{"extract", "a", "-C"}, "option '--directory' needs a value"},
        {{"list", "-C", "d", "a"}, "unknown option '-C'"},
        // A run of digits is one level.
        {{"pack", "-10", "-o", "o", "x"}, "the level is -1 ... -9, not '-10'"},
        {{"pack", "-99", "-o", "o", "x"}, "the level is -1 ... -9, not '-99'"},
        {{"pack", "-0", "-o", "o", "x"}, "the level is -1 ... -9, not '-0'"},
        {{"pack", "-q10", "-o", "o", "x"}, "the level is -1 ... -9, not '-10'"},
        {{"pack", "--level=10", "-o", "o", "x"}, "the level is -1 ... -9, not '10'"},
        {{"list", "--raw=1", "a"}, "option '--raw' takes no value"},
    };
    for (const UsageCase& k : cases) {
        SCOPED_TRACE(k.error);
        Outcome run = Velpack(k.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "velpack: error: " + k.error + "\nTry 'velpack --help' for more information.\n");
        EXPECT_EQ(run.out, "");
    }
    Outcome help = Velpack({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: velpack COMMAND", 0), 0u);
    EXPECT_EQ(help.err, "");
    // Asking any command for --help prints the same text as the global --help.
    for (const char* command : {"pack", "wrap", "list", "verify", "extract"}) {
        Outcome commandHelp = Velpack({command, "--help"});
        EXPECT_EQ(commandHelp.status, 0) << command;
        EXPECT_EQ(commandHelp.out, help.out) << command;
        EXPECT_EQ(commandHelp.err, "") << command;
    }
    Outcome version = Velpack({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velpack 1.0\n");
}

// The help is laid out from the option table: it fits 80 columns (and the
// manual page made from it), and names every option some command takes.
TEST(CliUsage, HelpFitsATerminalAndNamesEveryOption) {
    const std::string help = Velpack({"--help"}).out;
    size_t start = 0;
    // Measures each newline-terminated line; a line longer than 80 columns fails and is shown in
    // the message.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
    for (const velpack::Option& option : velpack::Options()) {
        // The option whose shortName is '#' stands for the digit levels and appears in the help as
        // "-1 ... -9". Every other option is sought by its long name.
        const std::string named = option.shortName == '#' ? "-1 ... -9" : std::string("--") + option.longName;
        EXPECT_NE(help.find(named), std::string::npos) << named;
    }
}

TEST_F(Cli, InspectRefusesMissingInputs) {
    // A missing input file is reported as "no such file".
    Outcome run = Velpack({"list", Path("none")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("none") + ": no such file\n");
    // Both the input and the -C folder are missing, yet only the folder is reported.
    run = Velpack({"extract", Path("none"), "-C", Path("nodir")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velpack: error: " + Path("nodir") + ": no such folder\n");
}

} // namespace
