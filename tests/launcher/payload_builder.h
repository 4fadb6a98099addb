// Builds payload containers for tests: methods 0 and 1 laid out by hand, and
// records whose stored bytes are given as they are (for streams that must
// fail), so that damaged and refused entries can be made on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestEntry {
    std::string name;
    std::string info;
    std::string data;
    int32_t method = 0;
    // When set, the stored data bytes as they are (method 2 or 3 streams);
    // data then only gives the data size field.
    bool rawStored = false;
    std::string stored;
    bool badCheckword = false;
};

inline void PutLe32(std::string& out, size_t at, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string Inverted(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

// "\r\nDWCL=<low>\r\nDWCH=<high>" behind a first line, as the packer writes it.
inline std::string TimeInfo(uint64_t fileTime) {
    return "VEL\r\nDWCL=" + std::to_string(static_cast<uint32_t>(fileTime)) +
           "\r\nDWCH=" + std::to_string(static_cast<uint32_t>(fileTime >> 32));
}

inline std::string BuildPayload(const std::vector<TestEntry>& entries) {
    std::string out(272, '\0');
    PutLe32(out, 0, 272);
    for (const TestEntry& e : entries) {
        bool invert = (e.method & 1) != 0;
        std::string name = invert ? Inverted(e.name) : e.name;
        std::string info = invert ? Inverted(e.info) : e.info;
        std::string stored = e.rawStored ? e.stored : (invert ? Inverted(e.data) : e.data);
        std::string body = name + info + stored;
        int32_t size = static_cast<int32_t>(24 + body.size());
        uint32_t sum = 0;
        for (size_t i = 0; i < body.size(); ++i)
            sum += static_cast<uint32_t>(static_cast<unsigned char>(body[i])) * static_cast<uint32_t>(i % 16 + 1);
        uint32_t total = static_cast<uint32_t>(size) + static_cast<uint32_t>(e.method) +
                         static_cast<uint32_t>(name.size()) + static_cast<uint32_t>(info.size()) + sum;
        uint32_t check = ~total;
        if (e.badCheckword)
            check ^= 1;
        size_t at = out.size();
        out.append(24, '\0');
        PutLe32(out, at + 0, size);
        PutLe32(out, at + 4, static_cast<int32_t>(check));
        PutLe32(out, at + 8, e.method);
        PutLe32(out, at + 12, static_cast<int32_t>(name.size()));
        PutLe32(out, at + 16, static_cast<int32_t>(info.size()));
        PutLe32(out, at + 20, static_cast<int32_t>(e.data.size()));
        out += body;
    }
    return out;
}
