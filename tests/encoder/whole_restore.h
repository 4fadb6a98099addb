// Whether the launcher's decompressor, run once over the whole stream,
// gives back exactly data: the answer the encoder's checks must agree with.
#pragma once
#include "archive/decompress.h"

#include <algorithm>
#include <cstdint>
#include <vector>

inline bool WholeRestores(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + 512, 0);
    int32_t failure = 0;
    const int32_t n = CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                                   static_cast<int32_t>(data.size()), &failure);
    return failure == 0 && n == static_cast<int32_t>(data.size()) && std::equal(data.begin(), data.end(), out.begin());
}
