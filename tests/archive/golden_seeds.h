// The decompressor's golden seeds (fuzz/corpus/decompress): a seed named
// ok-* restores, one named bad-NN-* is refused with code NN.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The code a seed's name promises: 0, NN, or -1 for a file that is no
// golden seed.
inline int32_t GoldenSeedCode(const std::string& name) {
    if (name.rfind("ok-", 0) == 0)
        return 0;
    if (name.rfind("bad-", 0) == 0)
        return std::stoi(name.substr(4));
    return -1;
}

inline std::vector<uint8_t> ReadSeed(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
