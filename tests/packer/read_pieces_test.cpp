// Payloads read back in pieces smaller than their entries (the piece size set
// small here): list, verify and extract read a record a piece at a time and
// must say and write what reading each record whole says and writes, for
// sound payloads and for records damaged after the first piece or in the last.
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"
#include "tests/test_data.h"
#include "tools/velpack/io/file_window.h"
#include "tools/velpack/pe/resource_tree.h"

#include "archive/format.h"

#include <map>

namespace {

// Pieces far below the entries, one of an odd size, and one holding any record whole.
constexpr size_t kPieces[] = {4096, 1000, size_t(1) << 30};

class ReadPieces : public Cli {
  protected:
    // A stream above the piece size, stored noise above it, small entries.
    void MakeFiles() {
        Write("in/big.dll", test_data::ExecutableLike(300000, 1));
        Write("in/noise.bin", test_data::Random(100000, 4));
        Write("in/setup.zep", Bytes{'I', 'n', 's', 't', 'a', 'l', 'l', '=', 'x'});
        Write("in/empty", Bytes());
    }

    // What reading the payload in memory, each record whole, finds: the
    // error message after the path, empty for a sound payload; with decode,
    // data gets each entry's restored bytes by name.
    static std::string WholeRecords(const Bytes& c, bool decode, std::map<std::string, Bytes>* data) {
        ContainerWalk walk(c.data(), c.size());
        RecordView r;
        std::string problem;
        while (walk.Next(&r, &problem) == WalkResult::kEntry) {
            if (RecordCheckword(c.data() + r.offset, r.size) != r.checkword) {
                return "entry " + std::to_string(r.index) + ": checkword does not match: the record is damaged";
            }
            Bytes restored;
            std::string reason;
            if (decode && !DecodeRecord(r, &restored, &reason)) {
                return "entry " + std::to_string(r.index) + " (" + RecordName(r) + "): " + reason;
            }
            (*data)[RecordName(r)] = restored;
        }
        return std::string();
    }

    // list, verify and extract of file at every piece size: the same texts and
    // codes, the texts of whole records (list restores nothing), and extracted
    // files only when sound, then the whole records' bytes.
    void ExpectAsWholeRecords(const std::string& file, const Bytes& container) {
        std::map<std::string, Bytes> data;
        const std::string problem = WholeRecords(container, true, &data);
        std::map<std::string, Bytes> unread;
        const std::string listProblem = WholeRecords(container, false, &unread);
        auto refused = [&](const std::string& what) {
            return what.empty() ? std::string() : "velpack: error: " + Path(file) + ": " + what + "\n";
        };
        Outcome first[3];
        for (size_t piece : kPieces) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            const Outcome verify = Velpack({"verify", Path(file)}, false, piece);
            EXPECT_EQ(verify.status, problem.empty() ? 0 : 1);
            EXPECT_EQ(verify.err, refused(problem));
            const Outcome list = Velpack({"list", Path(file)}, false, piece);
            const Outcome json = Velpack({"list", "--json", Path(file)}, false, piece);
            EXPECT_EQ(list.status, listProblem.empty() ? 0 : 1);
            EXPECT_EQ(list.err, refused(listProblem));
            EXPECT_EQ(json.err, refused(listProblem));
            fs::remove_all(fs::u8path(Path("out")));
            fs::create_directories(fs::u8path(Path("out")));
            const Outcome extract = Velpack({"extract", "-C", Path("out"), Path(file)}, false, piece);
            EXPECT_EQ(extract.status, verify.status);
            EXPECT_EQ(extract.err, verify.err);
            size_t written = 0;
            for (const auto& e : fs::directory_iterator(fs::u8path(Path("out")))) {
                ++written;
                EXPECT_EQ(Read("out/" + e.path().filename().u8string()), data[e.path().filename().u8string()]);
            }
            EXPECT_EQ(written, problem.empty() ? data.size() : 0u);
            const Outcome now[3] = {verify, list, json};
            for (int i = 0; i < 3; ++i) {
                if (piece == kPieces[0]) {
                    first[i] = now[i];
                }
                EXPECT_EQ(now[i].out, first[i].out);
                EXPECT_EQ(now[i].status, first[i].status);
            }
        }
    }
};

struct Damage {
    const char* what;
    const char* entry;
    bool lastPiece;     // else just after the first piece
    bool keepCheckword; // the checkword set again: the data must tell
};

TEST_F(ReadPieces, SayAndWriteWhatWholeRecordsDo) {
    MakeFiles();
    for (const char* level : {"-1", "-9"}) {
        ASSERT_EQ(Velpack({"pack", "-q", level, "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
        const Bytes sound = Read("p.bin");
        {
            SCOPED_TRACE(std::string("sound at ") + level);
            std::map<std::string, Bytes> data;
            ASSERT_EQ(WholeRecords(sound, true, &data), "");
            ASSERT_EQ(data["big.dll"], test_data::ExecutableLike(300000, 1));
            ExpectAsWholeRecords("p.bin", sound);
        }
        const Damage damages[] = {
            {"stream after the first piece", "big.dll", false, false},
            {"stream in the last piece", "big.dll", true, false},
            {"stream after the first piece, checkword kept", "big.dll", false, true},
            {"stream in the last piece, checkword kept", "big.dll", true, true},
            {"stored noise after the first piece", "noise.bin", false, false},
            {"stored noise in the last piece", "noise.bin", true, false},
            {"stored noise, checkword kept", "noise.bin", true, true},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.what) + " at " + level);
            Bytes c = sound;
            ContainerWalk walk(sound.data(), sound.size());
            RecordView r;
            std::string problem;
            while (walk.Next(&r, &problem) == WalkResult::kEntry && RecordName(r) != d.entry) {
            }
            ASSERT_EQ(RecordName(r), d.entry);
            ASSERT_GT(r.storedLength, 3 * 4096);
            const size_t stored = static_cast<size_t>(r.offset + r.size - r.storedLength);
            const size_t at = d.lastPiece ? static_cast<size_t>(r.offset + r.size) - 3 : stored + 4096 + 17;
            c[at] ^= 0x5A;
            if (d.keepCheckword) {
                pe_fixture::Put32(c, static_cast<size_t>(r.offset) + vel_format::kRecordCheckwordOffset,
                                  RecordCheckword(&c[static_cast<size_t>(r.offset)], r.size));
            }
            std::string error;
            ASSERT_TRUE(WriteFileReplacing(Path("damaged.bin"), c, &error)) << error;
            ExpectAsWholeRecords("damaged.bin", c);
        }
    }
}

// In a setup program the payload is read where it lies, the program's
// headers and tables through a window: the same as for the bare payload.
TEST_F(ReadPieces, ASetupProgramReadsAsItsPayload) {
    MakeFiles();
    pe_fixture::Fixture launcher;
    launcher.resources = pe_fixture::LauncherResources();
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(launcher), &error));
    ASSERT_EQ(Velpack({"pack", "-q", "-1", "--launcher", Path("stub.exe"), "-o", Path("s.exe"), Path("in")}).status, 0);
    Bytes setup = Read("s.exe");
    uint64_t offset = 0;
    uint64_t size = 0;
    {
        InputFile file; // closed again before the file is rewritten
        ASSERT_TRUE(file.Open(Path("s.exe"), &error)) << error;
        ASSERT_TRUE(LocatePayload(FileWindow(file), &offset, &size, &error)) << error;
    }
    Bytes payload;
    ASSERT_TRUE(FindPayload(setup, &payload, &error)) << error;
    ASSERT_EQ(Bytes(setup.begin() + static_cast<std::ptrdiff_t>(offset),
                    setup.begin() + static_cast<std::ptrdiff_t>(offset + size)),
              payload);
    ExpectAsWholeRecords("s.exe", payload);
    // The last byte of the payload's largest record.
    ContainerWalk walk(payload.data(), payload.size());
    RecordView r;
    RecordView largest;
    std::string problem;
    while (walk.Next(&r, &problem) == WalkResult::kEntry) {
        largest = r.size > largest.size ? r : largest;
    }
    ASSERT_GT(largest.size, 3 * 4096);
    const size_t last = static_cast<size_t>(largest.offset + largest.size) - 1;
    setup[static_cast<size_t>(offset) + last] ^= 0x5A;
    payload[last] ^= 0x5A;
    ASSERT_TRUE(WriteFileReplacing(Path("s.exe"), setup, &error)) << error;
    ExpectAsWholeRecords("s.exe", payload);
}

// Extracting a payload beside itself, one of its entries named as the file:
// that entry replaces the file, and the entries behind it, read in pieces
// from the file before, still come out whole.
TEST_F(ReadPieces, AnEntryReplacingThePayloadFileLeavesTheOthersWhole) {
    Write("in/a.txt", Bytes{'a'});
    Write("in/self.bin", Bytes{'s', 'e', 'l', 'f'});
    Write("in/z.dll", test_data::ExecutableLike(300000, 3));
    fs::create_directories(fs::u8path(Path("out")));
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("out/self.bin"), Path("in")}).status, 0);
    const Outcome extract = Velpack({"extract", "-C", Path("out"), Path("out/self.bin")}, false, 4096);
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.err, "");
    for (const char* name : {"a.txt", "self.bin", "z.dll"}) {
        EXPECT_EQ(Read(std::string("out/") + name), Read(std::string("in/") + name)) << name;
    }
}

} // namespace
