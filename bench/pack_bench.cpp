// Packing: the encoder at each level against a plain greedy encoder of the
// same format and against gzip -9 and xz -9, over Windows executables, texts
// and images. (bench/pack_sets.py runs the packer program itself, with its
// memory, beside makensis and gzip.)
// The corpus is every file listed (one path a line) in $VEL_PACK_CORPUS, or
// by default the list built by DefaultCorpus below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <ctime>

#include <sys/resource.h>
#include <vector>

#include "archive/format.h"
#include "tests/archive/stream_encoder.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"
#include "tools/encoder/work_pool.h"

namespace {

using vel_encode::Bytes;

struct File {
    std::string path;
    Bytes bytes;
};

bool Exists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return f.good();
}

std::vector<std::string> DefaultCorpus() {
    std::vector<std::string> paths;
    const std::string wine = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
    for (const char* name :
         {"user32.dll",   "comctl32.dll", "msvcrt.dll",  "kernelbase.dll", "gdi32.dll",    "advapi32.dll",
          "ole32.dll",    "comdlg32.dll", "shlwapi.dll", "msi.dll",        "setupapi.dll", "wininet.dll",
          "riched20.dll", "cabinet.dll",  "version.dll", "msiexec.exe",    "notepad.exe",  "regedit.exe",
          "winecfg.exe",  "cmd.exe",      "xcopy.exe",   "wordpad.exe"})
        paths.push_back(wine + name);
    for (const char* name : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "Artistic", "GFDL-1.3", "MPL-2.0", "BSD"})
        paths.push_back(std::string("/usr/share/common-licenses/") + name);
    for (const char* name :
         {"/usr/share/icons/Adwaita/512x512/places/folder.png", "/usr/share/icons/Adwaita/512x512/places/user-home.png",
          "/usr/share/doc/libxslt1-dev/html/Libxslt-Logo-180x168.gif", "/usr/share/doc/nodejs/full-white-stripe.jpg",
          "/usr/share/doc/libpng-dev/examples/pngtest.png"})
        paths.push_back(name);
    std::vector<std::string> found;
    for (const std::string& p : paths)
        if (Exists(p))
            found.push_back(p);
    return found;
}

const std::vector<File>& Corpus() {
    static const std::vector<File> files = [] {
        std::vector<std::string> paths;
        if (const char* list = std::getenv("VEL_PACK_CORPUS")) {
            std::ifstream in(list);
            for (std::string line; std::getline(in, line);)
                if (!line.empty())
                    paths.push_back(line);
        } else {
            paths = DefaultCorpus();
        }
        std::vector<File> out;
        for (const std::string& p : paths) {
            std::ifstream in(p, std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back({p, std::move(b)});
        }
        return out;
    }();
    return files;
}

size_t CorpusBytes() {
    size_t n = 0;
    for (const File& f : Corpus())
        n += f.bytes.size();
    return n;
}

// Each file alone on one of `threads` workers, largest first; `pack` gives
// its packed size.
template <typename Pack> size_t PackAll(unsigned threads, Pack pack) {
    const std::vector<File>& files = Corpus();
    std::atomic<size_t> total{0};
    vel_encode::RunLargestFirst(
        files.size(), threads, [&](size_t i) { return files[i].bytes.size(); },
        [&](size_t i) { total += pack(files[i]); });
    return total;
}

unsigned Threads() {
    return vel_encode::WorkerThreads(0);
}

// The greedy reference: the tests' back-reference encoder (first longest
// match), and the smallest of stored, its references, and each with runs of
// three or more and with the rank code.
size_t GreedyPackedSize(const Bytes& data) {
    size_t best = data.size();
    if (data.empty())
        return best;
    const uint8_t run = vel_encode::RarestBytes(vel_encode::CountBytes(data.data(), data.size()), 1)[0];
    for (bool runs : {false, true}) {
        const Bytes input = runs ? vel_encode::RunLengthEncode(data.data(), data.size(), run, 3) : data;
        const uint8_t escape = vel_encode::RarestBytes(vel_encode::CountBytes(input.data(), input.size()), 1)[0];
        const Bytes refs = vel_test::BackRefEncode(input, escape);
        const size_t header = 2 + (runs ? 1 : 0);
        best = std::min(best, header + refs.size());
        if (!refs.empty() && refs.size() <= data.size()) {
            const vel_encode::RankPlan plan =
                vel_encode::PlanRank(vel_encode::CountBytes(refs.data(), refs.size()), refs.back());
            best = std::min(best, header + plan.stageSize);
        }
    }
    return best;
}

size_t ExternalSize(const std::string& command, const std::string& path) {
    const std::string line = command + " -c '" + path + "'";
    FILE* p = popen(line.c_str(), "r");
    if (!p)
        return 0;
    char buf[1 << 16];
    size_t n = 0;
    for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;)
        n += got;
    pclose(p);
    return n;
}

// Processor seconds of this process (all threads) and of its waited children.
double CpuSeconds() {
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(self.ru_utime) + secs(self.ru_stime) + secs(children.ru_utime) + secs(children.ru_stime);
}

void Report(benchmark::State& state, size_t packed, double cpu) {
    // Machines shared with other work stretch the real time; the processor
    // time per byte shows the cost of each packer alone.
    state.counters["cpu_MBps"] =
        static_cast<double>(CorpusBytes()) * static_cast<double>(state.iterations()) / 1e6 / cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(CorpusBytes()));
    state.counters["input"] = static_cast<double>(CorpusBytes());
    state.counters["packed"] = static_cast<double>(packed);
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(CorpusBytes());
    state.counters["files"] = static_cast<double>(Corpus().size());
}

// Packs the whole corpus with pack() on every iteration; the files are read
// before the clock starts.
template <class Pack> void Measure(benchmark::State& state, Pack pack) {
    size_t packed = 0;
    CorpusBytes();
    const double cpu0 = CpuSeconds();
    for (auto _ : state)
        packed = pack();
    Report(state, packed, CpuSeconds() - cpu0);
}

// Argument: the compression level (9 the default).
void BM_PackVelpack(benchmark::State& state) {
    const vel_encode::EncodeOptions options = vel_encode::LevelOptions(static_cast<int>(state.range(0)));
    Measure(state, [&] {
        std::vector<std::pair<const uint8_t*, size_t>> inputs;
        for (const File& f : Corpus())
            inputs.emplace_back(f.bytes.data(), f.bytes.size());
        const auto streams = vel_encode::EncodeStreams(inputs, options, Threads());
        size_t packed = 0;
        for (size_t i = 0; i < streams.size(); ++i)
            packed += streams[i].empty() ? inputs[i].second : streams[i].size();
        return packed;
    });
}

void BM_PackGreedy(benchmark::State& state) {
    Measure(state, [] { return PackAll(Threads(), [](const File& f) { return GreedyPackedSize(f.bytes); }); });
}

void BM_Gzip9(benchmark::State& state) {
    Measure(state, [] { return PackAll(Threads(), [](const File& f) { return ExternalSize("gzip -9", f.path); }); });
}

void BM_Xz9(benchmark::State& state) {
    Measure(state, [] { return PackAll(Threads(), [](const File& f) { return ExternalSize("xz -9", f.path); }); });
}

} // namespace

BENCHMARK(BM_PackVelpack)
    ->Arg(9)
    ->Arg(8)
    ->Arg(7)
    ->Arg(6)
    ->Arg(5)
    ->Arg(4)
    ->Arg(3)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PackGreedy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Gzip9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Xz9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
