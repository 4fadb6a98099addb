// Entries larger than the block size, read and encoded a block at a time
// (the block size set small here): the payload's bytes go to a real file,
// the checkword is set once the stored bytes are out, and the launcher's
// restore and `velpack verify` give every file back.
#include "archive/archive.h"
#include "archive/format.h"
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"
#include "tests/test_data.h"
#include "tools/velpack/pe/setup_writer.h"
#include "tools/velpack/payload/scan.h"
#include "tools/velpack/pe/setup_file.h"

namespace {

class LargeEntries : public Cli {
  protected:
    // Files of every kind: two above the blocks' threshold (one that
    // compresses, one of noise that is stored), one exactly at it, and small ones.
    void MakeFiles() {
        files_ = {{"big.dll", test_data::ExecutableLike(300000, 1)},
                  {"noise.bin", test_data::Random(100000, 4)},
                  {"edge.txt", test_data::ExecutableLike(kFrom, 2)},
                  {"setup.zep", Bytes{'[', 'P', ']', '\r', '\n', 'I', 'n', 's', 't', 'a', 'l', 'l', '=', 'x'}},
                  {"zeros.bin", Bytes(90000, 0)}};
        for (const auto& f : files_)
            Write("in/" + f.first, f.second);
    }

    PackOptions Options(int level, bool invert, int threads) const {
        PackOptions options;
        options.level = level;
        options.invert = invert;
        options.threads = threads;
        options.blocksFrom = kFrom;
        options.blockBytes = kBlock;
        return options;
    }

    // The payload written to a file as velpack writes it: records in order,
    // the large entries' checkwords put in place last.
    bool WritePayload(const std::string& out, const PackOptions& options, std::vector<PackEntry>* listed,
                      std::string* error) {
        std::vector<std::string> errors;
        CollectEntries({Path("in")}, listed, &errors);
        if (!errors.empty()) {
            *error = errors[0];
            return false;
        }
        std::vector<PackEntry>& entries = *listed;
        ContainerIo io;
        io.load = [&](size_t i, Bytes* data, std::string* problem) { return ReadEntryData(entries[i], data, problem); };
        io.readPieces = [&](size_t i, size_t piece, const vel_encode::TakeBytes& take, std::string* problem) {
            return ReadEntryPieces(entries[i], piece, take, problem);
        };
        ReplacingFile file;
        if (!file.Open(Path(out), error))
            return false;
        io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) {
            return file.Write(bytes, size, problem);
        };
        io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* problem) {
            return file.WriteAt(at, bytes, size, problem);
        };
        uint64_t written = 0;
        return WriteContainer(entries, options, io, &written, error) && file.Commit(error);
    }

    static constexpr uint64_t kFrom = 40000;
    static constexpr size_t kBlock = 16384;
    std::vector<std::pair<std::string, Bytes>> files_;
};

// At the fastest level and the default, texts plain or inverted, one worker
// or two: the launcher restores every entry, `velpack verify` finds all sound,
// the large entry that compresses is a stream and the noise is stored, and
// the payload does not depend on the workers.
TEST_F(LargeEntries, PackedInBlocksRestoreThroughTheLauncher) {
    MakeFiles();
    for (int level : {1, 9}) {
        for (bool invert : {false, true}) {
            Bytes first;
            for (int threads : {1, 2}) {
                SCOPED_TRACE("level " + std::to_string(level) + (invert ? " inverted" : "") + " threads " +
                             std::to_string(threads));
                std::vector<PackEntry> entries;
                std::string error;
                ASSERT_TRUE(WritePayload("p.bin", Options(level, invert, threads), &entries, &error)) << error;
                const Bytes payload = Read("p.bin");
                if (threads == 1)
                    first = payload;
                EXPECT_EQ(payload, first);

                Outcome verify = Velpack({"verify", Path("p.bin")});
                EXPECT_EQ(verify.status, 0) << verify.err;
                EXPECT_EQ(verify.out, Path("p.bin") + ": 5 entries, all sound\n");

                CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
                for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
                    char name[64] = {};
                    int32_t size = 0;
                    ASSERT_EQ(archive.GetEntry(i, name, sizeof name, nullptr, 0, nullptr, &size), 1);
                    Bytes data(static_cast<size_t>(size) + 10, 0);
                    CtEntryRead read;
                    read.data = data.data();
                    read.dataCapacity = size;
                    ASSERT_EQ(archive.ReadEntry(i, &read), 1);
                    EXPECT_TRUE(read.outcome.Restored()) << name;
                    data.resize(static_cast<size_t>(size));
                    EXPECT_EQ(data, Read("in/" + std::string(name))) << name;
                    const int32_t method = CtReadInt32(archive.FindRecord(i) + vel_format::kRecordMethodOffset);
                    const bool stream = (method & ~vel_format::kMethodInvertBit) == vel_format::kMethodCompressed;
                    if (std::string(name) == "big.dll") {
                        EXPECT_TRUE(stream);
                    }
                    if (std::string(name) == "noise.bin") {
                        EXPECT_FALSE(stream);
                    }
                    EXPECT_EQ((method & vel_format::kMethodInvertBit) != 0, invert) << name;
                }
            }
        }
    }
}

// A setup program whose payload holds large entries: the checkword put in
// place late also settles the program's checksum, so the program is the one
// made around the finished payload.
TEST_F(LargeEntries, SetupProgramAsAroundTheFinishedPayload) {
    MakeFiles();
    std::vector<PackEntry> entries;
    std::string error;
    const PackOptions options = Options(9, false, 2);
    ASSERT_TRUE(WritePayload("p.bin", options, &entries, &error)) << error;
    pe_fixture::Fixture fx;
    fx.resources = pe_fixture::LauncherResources();
    const Bytes stub = pe_fixture::MakeProgram(fx);
    Bytes expected;
    std::vector<std::string> warnings;
    ASSERT_TRUE(EmbedPayload(stub, Read("p.bin"), &expected, &warnings, &error)) << error;

    Write("stub.exe", stub);
    SetupFile setup;
    ASSERT_TRUE(setup.Open(Path("setup.exe"), Path("stub.exe"), stub, false, nullptr, &error)) << error;
    ContainerIo io;
    io.load = [&](size_t i, Bytes* data, std::string* problem) { return ReadEntryData(entries[i], data, problem); };
    io.readPieces = [&](size_t i, size_t piece, const vel_encode::TakeBytes& take, std::string* problem) {
        return ReadEntryPieces(entries[i], piece, take, problem);
    };
    io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) { return setup.Add(bytes, size, problem); };
    io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* problem) {
        return setup.Patch(at, bytes, size, problem);
    };
    uint64_t written = 0;
    ASSERT_TRUE(WriteContainer(entries, options, io, &written, &error)) << error;
    ASSERT_TRUE(setup.Commit(&error)) << error;
    EXPECT_EQ(Read("setup.exe"), expected);
}

// A large file that changes between the readings is refused with its name.
TEST_F(LargeEntries, AFileChangedBetweenReadingsIsRefused) {
    MakeFiles();
    std::vector<PackEntry> entries;
    std::vector<std::string> errors;
    CollectEntries({Path("in")}, &entries, &errors);
    ASSERT_TRUE(errors.empty());
    int readings = 0;
    ContainerIo io;
    io.load = [&](size_t i, Bytes* data, std::string* problem) { return ReadEntryData(entries[i], data, problem); };
    io.readPieces = [&](size_t i, size_t piece, const vel_encode::TakeBytes& take, std::string* problem) {
        if (entries[i].name == "big.dll" && ++readings == 3) {
            // Same size and time, other bytes.
            Bytes changed = Read("in/big.dll");
            changed[1000] ^= 1;
            Write("in/big.dll", changed, entries[i].fileTime);
        }
        return ReadEntryPieces(entries[i], piece, take, problem);
    };
    Bytes out;
    io.write = [&](const uint8_t* bytes, size_t size, std::string*) {
        out.insert(out.end(), bytes, bytes + size);
        return true;
    };
    io.patch = [&](uint64_t, const uint8_t*, size_t, std::string*) { return true; };
    uint64_t written = 0;
    std::string error;
    EXPECT_FALSE(WriteContainer(entries, Options(9, false, 1), io, &written, &error));
    EXPECT_EQ(error, entries[0].source + ": changed while being read");
}

} // namespace
