// Writes the seed corpora of the archive fuzz targets into the folder given:
// <folder>/decompress, <folder>/decompress_stream and <folder>/archive_entries.
#include "archive/format.h"
#include "tests/archive/stream_encoder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace vel_test;
namespace fs = std::filesystem;

namespace {

// Creates or truncates the file and writes the bytes unchanged; the folder must already exist.
void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The decompress harness reads a 14-bit capacity before the stream.
Bytes WithCapacity(int capacity, const Bytes& stream) {
    // Writes the low byte first, then the top six bits, so capacities above 16383 lose their high
    // bits. For example, 1000 (0x3E8) becomes E8 03. Every capacity written here stays well below
    // that limit.
    Bytes b(2 + stream.size());
    b[0] = static_cast<uint8_t>(capacity & 0xFF);
    b[1] = static_cast<uint8_t>((capacity >> 8) & 0x3F);
    std::copy(stream.begin(), stream.end(), b.begin() + 2);
    return b;
}

// The streaming harness reads a piece size byte behind the capacity.
Bytes WithPiece(uint8_t piece, const Bytes& seed) {
    Bytes b = seed;
    // Index 2 is just past the two capacity bytes, so the piece size sits between the capacity and
    // the stream.
    b.insert(b.begin() + 2, piece);
    return b;
}

// flags, the escape bytes given, then the rank code of stage.
Bytes RankStream(const Bytes& head, const Bytes& stage) {
    // The head bytes go first unchanged; only stage is rank-encoded.
    Bytes stream = head;
    Bytes ranked = RankEncode(stage);
    stream.insert(stream.end(), ranked.begin(), ranked.end());
    return stream;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

int main(int argc, char** argv) {
    // Returns exit code 2 for a wrong argument count, and nothing is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive_make_corpus <fuzz/corpus>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path streams = root / "decompress";
    const fs::path containers = root / "archive_entries";
    const fs::path pieces = root / "decompress_stream";
    // create_directories succeeds when the folders already exist, so a rerun over a corpus
    // overwrites seeds of the same name.
    fs::create_directories(streams);
    fs::create_directories(pieces);
    fs::create_directories(containers);

    // Hand-made streams: well-formed ones (ok-) and one per refusal.
    const struct {
        const char* name;
        int capacity;
        Bytes stream;
    } hand[] = {
        {"ok-plain", 16, {0x00, 'h', 'e', 'l', 'l', 'o'}},
        {"ok-two-stages", 9, {0x60, 0xFF, 0xFE, 'A', 'B', 0xFE, 0x02, 0x04, 0xFF, 0x03}},
        {"ok-rank", 5, {0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}},
        {"ok-rank-straddle", 5, {0x10, 0x01, 0x02, 0x07, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xF3, 0x80}},
        {"ok-backref-zero", 8, {0x40, 0xFE, 'x', 0xFE, 0x00, 0x03, 0xFE, 0xFE}},
        {"ok-run-zero-escape", 8, {0x20, 0x00, 0x00, 0x00, 0x00, 0x04}},
        {"bad-61", 8, {0x40, 0xFE, 0xFE, 0x02, 0x01}},
        {"bad-21", 8, {0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0x0F, 0x80}},
        {"bad-25", 4, {0x10, 0x12, 0x03, 0x04, 'a', 'b', 'c', 'd', 0xB4, 0xB0}},
        {"bad-24", 8, {0x10, 0x08, 0x00, 0x01, 'x', 0x40}},
        {"bad-71", 8, {0x10, 0x88, 0x08, 0x01, 'x', 0x40, 0x00, 0x00}},
        {"bad-73", 8, {0x40, 0xFE, 'a', 0xFE, 0x01}},
        {"bad-75", 5, {0x20, 0xFF, 'a', 0xFF, 0x05}},
        {"bad-74", 0, {0x40, 0xFE, 'a', 0xFE, 0x01, 0xFF, 0xFE, 0x01, 0xFF}},
        {"bad-76", 2, {0x00, 'a', 'b', 'c'}},
        // A later stage fails first when the stages run piece by piece; the
        // earlier stage's failure is the one reported.
        {"bad-25-behind-61", 8,
         RankStream({0x50, 0xFE}, Bytes{0xFE, 0x02, 0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})},
        {"bad-61-behind-75", 2, {0x60, 0xFF, 0xFE, 'a', 0xFF, 0x09, 'b', 'c', 'd', 0xFE, 0x09, 0x01}},
    };
    // Every hand seed goes to both corpora; the streaming copy uses pieces of one byte.
    for (const auto& h : hand) {
        Write(streams / h.name, WithCapacity(h.capacity, h.stream));
        Write(pieces / h.name, WithPiece(1, WithCapacity(h.capacity, h.stream)));
    }

    // A fixed seed keeps the generated seeds the same on every run.
    std::mt19937 random(2024);
    // The phrase is 55 characters long, which is why shape 0 cycles through it with i % 55.
    const char* phrase = "[Setup]\r\nInstall=Quenda\r\nPath=C:\\Program Files\\Quenda\r\n";
    // Four shapes of data: the repeated phrase, bytes that are zero three times in four, runs of
    // nine equal bytes stepping through 0, 50, 100, 150 and 200, and plain random bytes.
    for (int shape = 0; shape < 4; ++shape) {
        // Sizes range from 200 to 1699 bytes.
        Bytes data(static_cast<size_t>(200 + random() % 1500));
        for (size_t i = 0; i < data.size(); ++i) {
            switch (shape) {
            case 0:
                data[i] = static_cast<uint8_t>(phrase[i % 55]);
                break;
            case 1:
                data[i] = static_cast<uint8_t>(random() % 4 ? 0 : random());
                break;
            case 2:
                data[i] = static_cast<uint8_t>((i / 9) % 5 * 50);
                break;
            default:
                data[i] = static_cast<uint8_t>(random());
                break;
            }
        }
        // Each flag combination is tried on every shape. EncodeStream may return nothing for a
        // combination, and that combination is then skipped.
        for (int flags : {0x70, 0x50, 0x30, 0x60, 0x10}) {
            Bytes stream = EncodeStream(data, static_cast<uint8_t>(flags));
            if (stream.empty())
                continue;
            const std::string name = "ok-shape" + std::to_string(shape) + "-flags" + std::to_string(flags);
            // The capacity is exactly the data size, so each of these ok seeds also has a restore
            // that fills its buffer to the last byte.
            Write(streams / name, WithCapacity(static_cast<int>(data.size()), stream));
            // Only the 0x70 streams get streaming copies, with a piece size of 3, 5, 7 or 9
            // depending on the shape.
            if (flags == 0x70)
                Write(pieces / name, WithPiece(static_cast<uint8_t>(3 + 2 * shape),
                                               WithCapacity(static_cast<int>(data.size()), stream)));
        }
    }

    // Containers.
    Write(containers / "example-record", MakeContainer({{"a", "b", Text("c"), 0}, {"", "", {}, 0}}));
    // Four entries, one for each method from 0 to 3. Each holds the phrase plus 30 more 'z' bytes
    // per method, so their lengths differ.
    std::vector<TestEntry> mixed;
    for (int method = 0; method < 4; ++method) {
        Bytes data = Text(std::string(phrase) + std::string(static_cast<size_t>(method * 30), 'z'));
        mixed.push_back({"file" + std::to_string(method) + ".txt", "\r\nDWCL=123\r\nDWCH=456", data, method});
    }
    mixed.push_back({"AutoInst_x.exe", "", Text("MZ\x90"), 2});
    const Bytes payload = MakeContainer(mixed);
    Write(containers / "mixed-payload", payload);
    Bytes damaged = payload;
    // Flips bit 0x40 of the byte 30 places past the container head and keeps everything else, so
    // this seed differs from mixed-payload by one bit.
    damaged[vel_format::kContainerHeadSize + 30] ^= 0x40;
    Write(containers / "damaged-checkword", damaged);
    Bytes zero = MakeContainer({{"a", "b", Text("c"), 0}});
    // Twenty-four zero bytes follow a complete container.
    zero.insert(zero.end(), 24, 0);
    Write(containers / "record-size-zero", zero);
    // The same bytes as the bad-61 hand seed, stored as an entry's data so that the container path
    // meets a stream the decompressor refuses.
    const Bytes bad = {0x40, 0xFE, 0xFE, 0x02, 0x01};
    TestEntry refused{"bad.bin", "", Text("abcdef"), 2};
    refused.stored = bad;
    Write(containers / "refused-stream", MakeContainer({refused}));
    return 0;
}
