// Restoring entry data: CtDecompress and its streaming path (64 KB pieces to a
// sink) against zlib's inflate and memcpy of the same bytes, per data set
// (texts, Windows executables, images), and the checkword over a record.
// Figures are restored bytes per second.
#include "archive/decompress.h"
#include "archive/archive.h"
#include "archive/format.h"
#include "archive/rank_decode.h"
#include "tests/archive/stream_encoder.h"
#include "tools/encoder/encoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vel_test::Bytes;

// Returns an empty buffer when the file cannot be opened, so a missing file simply adds nothing to
// a data set.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PNG stores chunk lengths and image sizes most significant byte first: the bytes 00 00 02 00 give
// 512.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The pixels of an 8-bit, non-interlaced RGB or RGBA PNG; empty otherwise.
Bytes PngPixels(const Bytes& file) {
    // 33 bytes is the 8-byte signature plus a full IHDR chunk (4 length, 4 type, 13 body, 4 CRC),
    // the least a usable file can hold.
    if (file.size() < 33 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return {};
    uint32_t width = 0, height = 0, channels = 0;
    Bytes packed;
    // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, hence the 12 bytes
    // beside the body; the CRC is not checked, and the walk stops once fewer than 12 bytes remain.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = BigEndian32(&file[at]);
        // A chunk that claims more bytes than the file holds rejects the whole file rather than
        // reading past its end.
        if (at + 12 + length > file.size())
            return {};
        const uint8_t* body = &file[at + 8];
        if (std::memcmp(&file[at + 4], "IHDR", 4) == 0) {
            width = BigEndian32(body);
            height = BigEndian32(body + 4);
            // body[8] is the bit depth (must be 8), body[12] the interlace method (must be 0) and
            // body[9] the colour type (2 is RGB, 6 is RGBA).
            if (body[8] != 8 || body[12] != 0 || (body[9] != 2 && body[9] != 6))
                return {};
            channels = body[9] == 6 ? 4 : 3;
        } else if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            // The IDAT bodies are concatenated because together they form one zlib stream.
            packed.insert(packed.end(), body, body + length);
        }
        at += 12 + length;
    }
    // Every row carries one filter-type byte before its pixels: a 512-pixel RGBA row is 2048 bytes
    // of pixels and 2049 bytes of filtered data.
    const size_t stride = size_t(width) * channels;
    Bytes filtered((stride + 1) * height);
    uLongf size = filtered.size();
    // A width of 0 also catches a file with no IHDR; the inflated size must equal rows times
    // (stride + 1) exactly, or the file is rejected.
    if (!width || uncompress(filtered.data(), &size, packed.data(), packed.size()) != Z_OK || size != filtered.size())
        return {};
    Bytes pixels(stride * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = filtered[y * (stride + 1)];
        const uint8_t* in = &filtered[y * (stride + 1) + 1];
        uint8_t* row = &pixels[y * stride];
        // Filters predict from already reconstructed bytes, so up points into the pixels output,
        // not the filtered input; the first row has no row above, and b and c are taken as 0.
        const uint8_t* up = y ? row - stride : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // a is the same channel of the pixel to the left; it is 0 for the first pixel of a
            // row.
            const int a = x >= channels ? row[x - channels] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= channels ? up[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                // Average filter: the sum is never negative, so integer division rounds down, as
                // PNG requires.
                predicted = (a + b) / 2;
                break;
            case 4: {
                // Paeth predictor: whichever of left, up and up-left lies closest to a + b - c,
                // with ties going to a, then b.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            // Filter 0 (none), and any other value, adds nothing.
            default:
                break;
            }
            // The cast keeps the sum modulo 256, e.g. 200 + 100 stores 44.
            row[x] = static_cast<uint8_t>(in[x] + predicted);
        }
    }
    return pixels;
}

// Returns the first of the two directories holding the file, or an empty string when neither does.
std::string FindWineDll(const char* name) {
    for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows/", "/usr/lib/wine/i386-windows/"}) {
        std::string path = std::string(dir) + name;
        if (std::ifstream(path).good())
            return path;
    }
    return {};
}

struct DataSet {
    std::string name;
    Bytes data;
};

// Each set concatenates its files; a set with no readable file is left out, so fewer than three
// sets may come back.
std::vector<DataSet> LoadDataSets() {
    std::vector<DataSet> sets;
    Bytes text;
    for (const char* name :
         {"GPL-3", "GPL-2", "LGPL-2.1", "LGPL-3", "Apache-2.0", "Artistic", "GFDL-1.3", "MPL-2.0", "CC0-1.0", "BSD"}) {
        Bytes b = ReadFile(std::string("/usr/share/common-licenses/") + name);
        text.insert(text.end(), b.begin(), b.end());
    }
    if (!text.empty())
        sets.push_back({"text", text});
    Bytes exe;
    for (const char* name : {"user32.dll", "comctl32.dll", "kernelbase.dll", "msvcrt.dll", "setupapi.dll"}) {
        std::string path = FindWineDll(name);
        if (!path.empty()) {
            Bytes b = ReadFile(path);
            exe.insert(exe.end(), b.begin(), b.end());
        }
    }
    if (!exe.empty())
        sets.push_back({"exe", exe});
    Bytes image;
    for (const char* name :
         {"/usr/share/icons/Adwaita/512x512/places/folder.png", "/usr/share/icons/Adwaita/512x512/places/user-home.png",
          "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png",
          "/usr/share/doc/libpng-dev/examples/pngtest.png"}) {
        Bytes b = PngPixels(ReadFile(name));
        image.insert(image.end(), b.begin(), b.end());
    }
    if (!image.empty())
        sets.push_back({"image", image});
    return sets;
}

struct Prepared {
    std::string name;
    Bytes data;
    Bytes stream;
    Bytes zlib;
};

// compressBound gives the worst-case size, so one call suffices; the buffer is then cut to the
// real size, and any failure yields an empty buffer.
Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Collects every piece in order so Check can compare the streamed result with the original; it
// always returns 1.
int AppendPiece(void* object, const uint8_t* bytes, int32_t length) {
    static_cast<Bytes*>(object)->insert(static_cast<Bytes*>(object)->end(), bytes, bytes + length);
    return 1;
}

// Both paths must reproduce the data byte for byte with code 0 before anything is timed; otherwise
// the program exits, so a wrong decoder is never measured.
void Check(const Prepared& p) {
    Bytes out(p.data.size());
    int32_t code = -1;
    int32_t n = CtDecompress(p.stream.data(), static_cast<int32_t>(p.stream.size()), out.data(),
                             static_cast<int32_t>(out.size()), &code);
    Bytes pieces;
    int32_t streamCode = -1;
    CtDecompressStream(p.stream.data(), static_cast<int32_t>(p.stream.size()), static_cast<int32_t>(p.data.size()),
                       AppendPiece, &pieces, &streamCode);
    if (code != 0 || n != static_cast<int32_t>(p.data.size()) || out != p.data || streamCode != 0 || pieces != p.data) {
        std::fprintf(stderr, "bench: %s does not restore (code %d, in pieces %d)\n", p.name.c_str(), code, streamCode);
        std::exit(1);
    }
}

void DecodeStream(benchmark::State& state, const Prepared& p) {
    Bytes out(p.data.size() + 10);
    for (auto _ : state) {
        int32_t n = CtDecompress(p.stream.data(), static_cast<int32_t>(p.stream.size()), out.data(),
                                 static_cast<int32_t>(p.data.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Throughput counts restored bytes; stream/data is the stream's size as a fraction of the
    // data, e.g. 0.35 for a stream 35% as long.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.data.size()));
    state.counters["stream/data"] = double(p.stream.size()) / double(p.data.size());
}

// The pieces are only looked at, as a file write would look at them.
int TakePiece(void* object, const uint8_t* bytes, int32_t length) {
    // Adding each piece's first byte and length makes the sum depend on every piece; it runs on
    // across iterations and is passed to DoNotOptimize so the calls cannot be dropped.
    uint64_t* sum = static_cast<uint64_t*>(object);
    *sum += bytes[0] + static_cast<uint64_t>(length);
    return 1;
}

void DecodeStreamPieces(benchmark::State& state, const Prepared& p) {
    uint64_t sum = 0;
    for (auto _ : state) {
        int32_t n = CtDecompressStream(p.stream.data(), static_cast<int32_t>(p.stream.size()),
                                       static_cast<int32_t>(p.data.size()), TakePiece, &sum);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.data.size()));
    state.counters["stream/data"] = double(p.stream.size()) / double(p.data.size());
}

// Same restored-byte measure as DecodeStream, with zlib's ratio in stream/data for comparison.
void Inflate(benchmark::State& state, const Prepared& p) {
    Bytes out(p.data.size());
    for (auto _ : state) {
        uLongf size = out.size();
        int rc = uncompress(out.data(), &size, p.zlib.data(), p.zlib.size());
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.data.size()));
    state.counters["stream/data"] = double(p.zlib.size()) / double(p.data.size());
}

// Baseline: the cost of merely moving the bytes, with no ratio counter.
void Memcpy(benchmark::State& state, const Prepared& p) {
    Bytes out(p.data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.data.data(), p.data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.data.size()));
}

// The entry is built once outside the loop, so only the checkword computation is timed, counted
// over the whole record's bytes.
void Checkword(benchmark::State& state, const Bytes& record) {
    CtArchiveEntry entry(record.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(entry.Checkword());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record.size()));
}

// Each stage alone over warm buffers, from the greedy encoder's stage data.
struct Stages {
    std::string name;
    Bytes data, runInput, backRefInput, rankInput;
    uint8_t run = 0, backRef = 0;
};

// Rank decoding restores backRefInput, so that length is both the capacity passed and the byte
// count reported; out keeps 256 bytes of spare room.
void RankStage(benchmark::State& state, const Stages& s) {
    Bytes out(s.backRefInput.size() + 256);
    for (auto _ : state) {
        int32_t n = CtRankDecode(s.rankInput.data(), static_cast<int32_t>(s.rankInput.size()), out.data(),
                                 static_cast<int32_t>(s.backRefInput.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.backRefInput.size()));
}

// The back-reference stage restores runInput; n receives the count, and the capacity passed
// includes out's 256 spare bytes.
void BackRefStage(benchmark::State& state, const Stages& s) {
    Bytes out(s.runInput.size() + 256);
    for (auto _ : state) {
        int32_t n = 0;
        CtBackRefExpand(s.backRef, s.backRefInput.data(), static_cast<int32_t>(s.backRefInput.size()), out.data(), &n,
                        static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.runInput.size()));
}

// The run-length stage restores the original data, so the output is sized to it exactly.
void RunStage(benchmark::State& state, const Stages& s) {
    Bytes out(s.data.size());
    for (auto _ : state) {
        int32_t n = CtRunExpand(s.run, s.runInput.data(), static_cast<int32_t>(s.runInput.size()), out.data(),
                                static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.data.size()));
}

// Filled once in main before registration and kept for the whole run.
std::vector<Stages>* stages = nullptr;
std::vector<Prepared>* prepared = nullptr;
Bytes* checkRecord = nullptr;

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Every large block from one warm heap: otherwise glibc maps fresh pages
    // or not depending on the sizes freed before, and the scratch areas of
    // CtDecompress cost page faults in one run and none in the next.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // 256 << 20 is 256 MiB and 1 << 30 is 1 GiB: blocks below the first come from the heap, and
    // freed memory below the second stays with the process.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // Benchmark flags are consumed here, before any benchmark is registered.
    benchmark::Initialize(&argc, argv);
    prepared = new std::vector<Prepared>();
    stages = new std::vector<Stages>();
    // Each set yields up to two streams, packer and greedy, which share one zlib reference; an
    // empty encoder output is skipped.
    for (DataSet& set : LoadDataSets()) {
        const Bytes zlib = Deflate(set.data);
        Bytes packed = vel_encode::EncodeStream(set.data.data(), set.data.size());
        if (!packed.empty())
            prepared->push_back({set.name + "/packer", set.data, packed, zlib});
        // The greedy test encoder with all three stages switched on.
        Bytes greedy = vel_test::EncodeStream(set.data, vel_format::kFlagRankCode | vel_format::kFlagBackRef |
                                                            vel_format::kFlagRunLength);
        if (!greedy.empty())
            prepared->push_back({set.name + "/greedy", set.data, greedy, zlib});
        Stages st;
        st.name = set.name;
        st.data = set.data;
        // Stage inputs are chained: run-length coding of the data, back-reference coding of that
        // result, then rank coding; each escape byte is the rarest byte of the input it escapes.
        st.run = vel_test::RarestByte(set.data);
        st.runInput = vel_test::RunEncode(set.data, st.run);
        st.backRef = vel_test::RarestByte(st.runInput);
        st.backRefInput = vel_test::BackRefEncode(st.runInput, st.backRef);
        st.rankInput = vel_test::RankEncode(st.backRefInput);
        stages->push_back(std::move(st));
        // Keeps the record of the largest set; a null checkRecord short-circuits the test so the
        // first set always creates one.
        if (!checkRecord || set.data.size() > checkRecord->size() - vel_format::kRecordHeaderSize) {
            delete checkRecord;
            checkRecord = new Bytes(vel_test::MakeRecord({"data.bin", "", set.data, 0}));
        }
    }
    // Every stream is checked and its ratios printed before registration, so a failing set stops
    // the program before any timing.
    for (const Prepared& p : *prepared) {
        Check(p);
        std::printf("%-14s %9zu bytes: stream %5.1f%%, zlib %5.1f%%\n", p.name.c_str(), p.data.size(),
                    100.0 * double(p.stream.size()) / double(p.data.size()),
                    100.0 * double(p.zlib.size()) / double(p.data.size()));
        // Names read as function/set/encoder, e.g. CtDecompress/text/packer.
        benchmark::RegisterBenchmark(("CtDecompress/" + p.name).c_str(), DecodeStream, p);
        benchmark::RegisterBenchmark(("CtDecompressStream/" + p.name).c_str(), DecodeStreamPieces, p);
        benchmark::RegisterBenchmark(("ZlibInflate/" + p.name).c_str(), Inflate, p);
        benchmark::RegisterBenchmark(("Memcpy/" + p.name).c_str(), Memcpy, p);
    }
    for (const Stages& st : *stages) {
        benchmark::RegisterBenchmark(("Stage/rank/" + st.name).c_str(), RankStage, st);
        benchmark::RegisterBenchmark(("Stage/backref/" + st.name).c_str(), BackRefStage, st);
        benchmark::RegisterBenchmark(("Stage/run/" + st.name).c_str(), RunStage, st);
    }
    // Left out when no data set could be loaded.
    if (checkRecord)
        benchmark::RegisterBenchmark("Checkword", Checkword, *checkRecord);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
