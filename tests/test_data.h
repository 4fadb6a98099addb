// Generated buffers shaped like what the packer sees: texts, descriptions,
// executables, random bytes and repetitions, the same for a seed on every
// build. The tests of the encoder, the packer and the launcher make their
// data here.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace test_data {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "the ",         "license ", "software ", "of ",      "and ",    "to ",    "any ",  "you ", "copy ",
        "distribute ",  "modify ",  "program ",  "work ",    "under ",  "terms ", "this ", "\r\n", "Free ",
        "Foundation, ", "version ", "GNU ",      "General ", "Public ", "is ",    "a ",    "that "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(size);
    return out;
}

inline Bytes Random(size_t size, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
    return out;
}

// Data like an executable's: code-like bytes, zero padding, tables of
// 32-bit values, strings.
inline Bytes ExecutableLike(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    const Bytes words = Text(4096, seed);
    while (out.size() < size) {
        switch (rng() % 4) {
        case 0:
            out.insert(out.end(), 1 + rng() % 600, 0);
            break;
        case 1:
            for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i) {
                const uint32_t v = 0x10001000u + (rng() % 64) * 4;
                for (int k = 0; k < 4; ++k)
                    out.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
            break;
        case 2: {
            const size_t at = rng() % 4000;
            out.insert(out.end(), words.begin() + at, words.begin() + at + 1 + rng() % 90);
            break;
        }
        default:
            for (int i = 0, n = static_cast<int>(rng() % 300); i < n; ++i)
                out.push_back(static_cast<uint8_t>(rng() % 7 == 0 ? 0x8B : rng()));
        }
    }
    out.resize(size);
    return out;
}

// A setup description's lines ("Install=Produit N"), whole lines up to at
// least size bytes.
inline Bytes InstallLines(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size)
        text += "Install=Produit " + std::to_string(rng() % 500) + "\r\n";
    return Bytes(text.begin(), text.end());
}

// Letters a, b, c in turn with a random byte in every seventh place.
inline Bytes Mixed(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : 'a' + i % 3);
    return out;
}

inline Bytes Repeat(const Bytes& unit, size_t size) {
    Bytes out;
    while (out.size() < size)
        out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

inline Bytes AllValues(int times) {
    Bytes out;
    for (int t = 0; t < times; ++t)
        for (int v = 0; v < 256; ++v)
            out.push_back(static_cast<uint8_t>(v));
    return out;
}

// FNV-1a, 64 bits: a short fingerprint of a stream.
inline uint64_t Fingerprint(const Bytes& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace test_data
