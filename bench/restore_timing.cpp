// A plain timing of CtDecompress and CtDecompressStream over stream files,
// for builds without Google Benchmark (the PE32 launcher's code under Wine):
//   restore_timing make DIR           writes DIR/text.* and DIR/exe.* (the
//                                     data and the packer's stream; needs the
//                                     encoder, so a native build)
//   restore_timing DIR NAME.packer... restores each stream, checks the bytes,
//                                     and prints restored MB per second, the
//                                     median of ROUNDS (environment, 5) rounds
// The data sets are those of bench_decompress (texts, Wine's i386 DLLs).
#include "archive/decompress.h"
#ifdef VEL_TIMING_MAKE
#include "tools/encoder/encoder.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef VEL_TIMING_MAKE
void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int Make(const std::string& dir) {
    Bytes text, exe;
    for (const char* name :
         {"GPL-3", "GPL-2", "LGPL-2.1", "LGPL-3", "Apache-2.0", "Artistic", "GFDL-1.3", "MPL-2.0", "CC0-1.0", "BSD"}) {
        const Bytes b = Read(std::string("/usr/share/common-licenses/") + name);
        text.insert(text.end(), b.begin(), b.end());
    }
    for (const char* name : {"user32.dll", "comctl32.dll", "kernelbase.dll", "msvcrt.dll", "setupapi.dll"}) {
        Bytes b = Read(std::string("/usr/lib/i386-linux-gnu/wine/i386-windows/") + name);
        if (b.empty())
            b = Read(std::string("/usr/lib/wine/i386-windows/") + name);
        exe.insert(exe.end(), b.begin(), b.end());
    }
    for (const auto& set : {std::make_pair("text", &text), std::make_pair("exe", &exe)}) {
        Write(dir + "/" + set.first + ".data", *set.second);
        Write(dir + "/" + set.first + ".packer", vel_encode::EncodeStream(set.second->data(), set.second->size()));
    }
    return 0;
}
#endif

int Take(void* object, const uint8_t* bytes, int32_t length) {
    *static_cast<uint64_t*>(object) += bytes[0] + static_cast<uint64_t>(length);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
#ifdef VEL_TIMING_MAKE
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
#endif
    const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 5;
    for (int a = 2; a < argc; ++a) {
        const std::string stream = argv[a];
        const Bytes data = Read(std::string(argv[1]) + "/" + stream.substr(0, stream.find('.')) + ".data");
        const Bytes source = Read(std::string(argv[1]) + "/" + stream);
        const int32_t size = static_cast<int32_t>(data.size());
        const int32_t length = static_cast<int32_t>(source.size());
        Bytes out(data.size());
        int32_t code = -1;
        if (CtDecompress(source.data(), length, out.data(), size, &code) != size || code != 0 || out != data) {
            std::printf("%s does not restore (code %d)\n", stream.c_str(), code);
            return 1;
        }
        std::vector<double> whole, pieces;
        for (int r = 0; r < rounds; ++r) {
            for (int form = 0; form < 2; ++form) {
                // Repeated for a quarter of a second, at least once.
                uint64_t sum = 0;
                long times = 0;
                double seconds = 0;
                const auto start = std::chrono::steady_clock::now();
                do {
                    if (form == 0)
                        CtDecompress(source.data(), length, out.data(), size);
                    else
                        CtDecompressStream(source.data(), length, size, Take, &sum);
                    ++times;
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                } while (seconds < 0.25);
                (form == 0 ? whole : pieces).push_back(double(size) * double(times) / seconds / 1e6);
            }
        }
        std::sort(whole.begin(), whole.end());
        std::sort(pieces.begin(), pieces.end());
        std::printf("%-12s CtDecompress %8.1f MB/s  CtDecompressStream %8.1f MB/s  (median of %d)\n", stream.c_str(),
                    whole[whole.size() / 2], pieces[pieces.size() / 2], rounds);
    }
    return 0;
}
