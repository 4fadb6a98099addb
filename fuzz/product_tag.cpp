// The product tag reader over any area: the first byte chooses the scan limit.
#include "launcher/ref_prog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    int32_t scanLimit = data[0];
    std::vector<unsigned char> area(data + 1, data + size);
    SERIAL_REF reader;
    if (reader.Load(area.data(), scanLimit, static_cast<int32_t>(area.size()))) {
        char version[5];
        VersionPiece(reader, version);
        char value[22];
        reader.FindField("Z000", value, sizeof value);
        reader.FindField("", value, sizeof value);
    }
    return 0;
}
