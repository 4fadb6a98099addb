// Any bytes as a compressed stream, restored at a capacity taken from the
// input's first bytes and at the stream's own length.
#include "archive/decompress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const int32_t chosen = static_cast<int32_t>(data[0] | (data[1] & 0x3F) << 8); // 0..16383
    std::vector<uint8_t> stream(data + 2, data + size);
    const int32_t length = static_cast<int32_t>(stream.size());
    const int32_t capacities[] = {chosen, length, length * 4, 0};
    for (int32_t capacity : capacities) {
        // Exactly capacity bytes, so that any write past it is caught.
        std::vector<uint8_t> destination(static_cast<size_t>(capacity));
        int32_t code = -1;
        int32_t result = CtDecompress(stream.empty() ? nullptr : stream.data(), length,
                                      destination.empty() ? nullptr : destination.data(), capacity, &code);
        if (result < 0 || result > capacity || (code != 0 && result != 0))
            __builtin_trap();
    }
    return 0;
}
