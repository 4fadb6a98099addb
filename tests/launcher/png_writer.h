// Writes 24-bit RGB pictures as PNG files (stored deflate blocks, no
// compression), enough for test screenshots.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vt {

// CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunks use. The table is built on the
// first call. Passing an earlier result as crc continues the sum over further bytes, and 0 starts
// a new one.
inline uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    // The inversion before and after the loop is part of the standard CRC-32 definition.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length field counts only the data, while the CRC covers the type and the data but not the
// length.
inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, Crc32(body.data(), body.size()));
}

// rgb: height rows of width pixels, 3 bytes each (red, green, blue), top row first.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    // rgb must hold width * height * 3 bytes, or the row copies read past its end. Each row is
    // preceded by filter byte 0.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), rgb.begin() + static_cast<size_t>(y) * width * 3,
                   rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
    }
    // 0x78 0x01 is the zlib header. Stored blocks hold at most 65535 bytes each: a final flag
    // byte, then LEN and its complement, little-endian. The do-while still writes one empty final
    // block when raw is empty.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, stored big-endian after the last block, closes the zlib
    // stream.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    // Bit depth 8 and colour type 2 (RGB), followed by compression, filter and interlace methods
    // all set to 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is checked as well, because buffered bytes are only written out, and can fail, when
    // the file closes.
    return std::fclose(f) == 0 && ok;
}

} // namespace vt
