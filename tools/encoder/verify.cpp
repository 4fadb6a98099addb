#include "tools/encoder/verify.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/decompress.h"
#include "archive/format.h"

namespace vel_pack {
namespace {

// Compares each restored piece with the data where it belongs.
struct Comparison {
    const uint8_t* data;
    size_t size;
    size_t done = 0;
};

int ComparePiece(void* object, const uint8_t* bytes, int32_t length) {
    auto* c = static_cast<Comparison*>(object);
    const auto n = static_cast<size_t>(length);
    if (n > c->size - c->done || std::memcmp(bytes, c->data + c->done, n) != 0)
        return 0;
    c->done += n;
    return 1;
}

} // namespace

bool RestoresTo(const uint8_t* stream, size_t streamSize, const uint8_t* data, size_t size, size_t piece) {
    if (streamSize < 1 || streamSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - vel_format::kScratchSlack)
        return false;
    // The launcher's streaming restore gives what CtDecompress gives; it stops
    // at the first piece that differs.
    piece = std::clamp<size_t>(piece, 256, size_t(16) << 20);
    Comparison comparison{data, size};
    int32_t failure = -1;
    CtDecompressStream(stream, static_cast<int32_t>(streamSize), static_cast<int32_t>(size), ComparePiece, &comparison,
                       &failure, static_cast<int32_t>(piece));
    return failure == 0 && comparison.done == size;
}

} // namespace vel_pack
