// Info text time keys: any bytes, any length bound.
#include "support/info_time.h"
#include "support/files.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t low = 0;
    uint32_t high = 0;
    // Zero-terminated (the text stops at its first zero byte), then bounded.
    InfoFileTime(text.c_str(), 0, &low, &high);
    for (int length : {1, 7, static_cast<int>(size / 2), static_cast<int>(size)})
        if (length > 0 && static_cast<size_t>(length) <= size)
            InfoFileTime(text.c_str(), length, &low, &high);
    ReadDecimal32(text.c_str());
    char joined[256];
    JoinPath(text.c_str(), "setup.ini", joined);
    JoinPath("C:\\T\\*.*", text.c_str(), joined);
    return 0;
}
