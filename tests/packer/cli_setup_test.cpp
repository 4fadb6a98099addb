// A setup that cannot install anything is said when it is made: pack and wrap
// warn (exit 0, even with --quiet) when no description holds "Install=" or
// no entry is install.exe, judged as the launcher judges them.
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"

namespace {

// The shared start of the no-description warning: kShowsNothing ends it with the launcher's
// message, while a payload holding only AutoInst_prep.exe ends it with "run AutoInst_prep.exe"
// instead.
const std::string kNoDescription =
    "no entry describes the installation (a name holding \".zep\" with an \"Install=\" line); the setup will only ";
const std::string kShowsNothing = kNoDescription + "show \"Aucune information d'installation !\"";
const std::string kNoProgram = "no entry is named install.exe";
const std::string kCannotStart = kNoProgram + "; the setup will show \"Impossible de lancer install.exe !\"";

// One setup to build: the files written into its own input folder, and the warnings each of the
// three runs must print on stderr, in this order.
struct SetupCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // name, contents
    std::vector<std::string> warnings;
};

TEST_F(Cli, SetupsThatCannotInstallAreWarnedOf) {
    const std::string description = "[Produit]\r\nInstall=Produit 1.0\r\n";
    // The first three cases must stay silent. Names and the "Install=" key match in any case, and
    // the key may sit anywhere in an entry whose name merely holds ".zep". An empty value, or a
    // description under a name without ".zep", counts as no description.
    const SetupCase cases[] = {
        {"complete", {{"install.exe", "MZ"}, {"setup.zep", description}}, {}},
        {"names and key in other case", {{"INSTALL.EXE", "MZ"}, {"Produit.ZEP", "install=P"}}, {}},
        {"key anywhere in the data", {{"install.exe", "MZ"}, {"a.zep.txt", "x Install=P"}}, {}},
        {"neither", {{"readme.txt", "r"}}, {kShowsNothing, kNoProgram}},
        {"no description", {{"install.exe", "MZ"}}, {kShowsNothing}},
        {"no program", {{"setup.zep", description}}, {kCannotStart}},
        {"empty value", {{"install.exe", "MZ"}, {"setup.zep", "Install=\r\nx"}}, {kShowsNothing}},
        {"key outside a description", {{"install.exe", "MZ"}, {"notes.txt", description}}, {kShowsNothing}},
        {"only a pre-installation program",
         {{"AutoInst_prep.exe", "MZ"}, {"readme.txt", "r"}},
         {kNoDescription + "run AutoInst_prep.exe", kNoProgram}},
    };
    std::string error;
    pe_fixture::Fixture launcher;
    launcher.resources = pe_fixture::LauncherResources();
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(launcher), &error));
    int n = 0;
    for (const SetupCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh folder (in1, in2, ...), so files from earlier cases never join
        // its payload.
        const std::string in = "in" + std::to_string(++n);
        for (const auto& [name, text] : k.files) {
            Write(in + "/" + name, Bytes(text.begin(), text.end()));
        }
        // One "velpack: warning: PATH: ..." line per expected warning, so a case without warnings
        // expects an empty stderr.
        auto expected = [&](const std::string& output) {
            std::string all;
            for (const std::string& w : k.warnings) {
                all += "velpack: warning: " + Path(output) + ": " + w + "\n";
            }
            return all;
        };
        const std::string payload = in + ".bin";
        const std::string setup = in + ".exe";
        // Order matters: wrap reads the .bin that the first run wrote. Every run is quiet, so the
        // warnings must survive -q and --quiet.
        const std::vector<std::vector<std::string>> runs = {
            {"pack", "-q", "--payload-only", "-o", Path(payload), Path(in)},
            {"pack", "--quiet", "--launcher", Path("stub.exe"), "-o", Path(setup), Path(in)},
            {"wrap", "-q", Path(payload), "--launcher", Path("stub.exe"), "-o", Path(setup)},
        };
        for (const std::vector<std::string>& args : runs) {
            Outcome run = Velpack(args);
            EXPECT_EQ(run.status, 0) << args[0];
            EXPECT_EQ(run.out, "");
            // Only the first run has "--payload-only" at args[2]; its warnings name the .bin, and
            // the other two name the .exe.
            EXPECT_EQ(run.err, expected(args[2] == "--payload-only" ? payload : setup)) << args[0];
        }
    }
}

} // namespace
