// Any bytes as a compressed stream, restored at a capacity taken from the
// input's first bytes and at the stream's own length: CtDecompress and
// CtDecompressStream (in pieces of sizes taken from the input) against the
// tests' plain restorer, result, code and bytes.
#include "archive/decompress.h"
#include "tests/archive/reference_restore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Collector {
    std::vector<uint8_t> bytes;
    int32_t piece = 0;
};

int Collect(void* object, const uint8_t* bytes, int32_t length) {
    Collector* c = static_cast<Collector*>(object);
    if (length < 1 || length > c->piece)
        __builtin_trap();
    c->bytes.insert(c->bytes.end(), bytes, bytes + length);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const int32_t chosen = static_cast<int32_t>(data[0] | (data[1] & 0x3F) << 8); // 0..16383
    std::vector<uint8_t> stream(data + 2, data + size);
    const int32_t length = static_cast<int32_t>(stream.size());
    const uint8_t* source = stream.empty() ? nullptr : stream.data();
    const int32_t capacities[] = {chosen, length, length * 4, 0};
    // Pieces of 1 byte, a few bytes, an odd size and the default.
    const int32_t pieces[] = {1, 2 + (data[1] >> 6), 7 + data[0] % 61, kStreamPieceBytes};
    int32_t round = 0;
    for (int32_t capacity : capacities) {
        const vel_test::ReferenceResult expected = vel_test::ReferenceRestore(source, length, capacity);
        // Exactly capacity bytes, so that any write past it is caught.
        std::vector<uint8_t> destination(static_cast<size_t>(capacity));
        int32_t code = -1;
        int32_t result =
            CtDecompress(source, length, destination.empty() ? nullptr : destination.data(), capacity, &code);
        if (result < 0 || result > capacity || (code != 0 && result != 0))
            __builtin_trap();
        if (code != expected.code ||
            (code == 0 && (result != static_cast<int32_t>(expected.bytes.size()) ||
                           (result > 0 &&
                            std::memcmp(destination.data(), expected.bytes.data(), static_cast<size_t>(result)) != 0))))
            __builtin_trap();
        Collector collected;
        collected.piece = pieces[round++ % 4];
        int32_t streamCode = -1;
        const int32_t delivered =
            CtDecompressStream(source, length, capacity, Collect, &collected, &streamCode, collected.piece);
        if (streamCode != code || delivered != static_cast<int32_t>(collected.bytes.size()))
            __builtin_trap();
        if (code == 0 && collected.bytes != expected.bytes)
            __builtin_trap();
    }
    return 0;
}
