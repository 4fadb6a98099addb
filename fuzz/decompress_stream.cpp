// Differential: any bytes restored by CtDecompress into one buffer, by
// CtDecompressStream in pieces and by CtStreamFeed from a stream fed in
// pieces must give the same bytes and the same failure code as the tests'
// plain restorer. Input: two capacity bytes (as the decompress target), one
// byte for the piece size, then the stream.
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
    int32_t calls = 0;
    int32_t stopAt = -1; // the call that answers 0 (-1: none)
};

int Collect(void* object, const uint8_t* bytes, int32_t length) {
    Collector* c = static_cast<Collector*>(object);
    if (length < 1 || length > c->piece)
        __builtin_trap();
    if (c->calls++ == c->stopAt)
        return 0;
    c->bytes.insert(c->bytes.end(), bytes, bytes + length);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16))
        return 0;
    const int32_t chosen = static_cast<int32_t>(data[0] | (data[1] & 0x3F) << 8); // 0..16383
    const int32_t piece = data[2] == 0 ? kStreamPieceBytes : data[2];
    const uint8_t* stream = data + 3;
    const int32_t length = static_cast<int32_t>(size - 3);
    const int32_t capacities[] = {chosen, length, length * 4, 0};
    for (int32_t capacity : capacities) {
        std::vector<uint8_t> whole(static_cast<size_t>(capacity));
        int32_t wholeCode = -1;
        const int32_t result = CtDecompress(length ? stream : nullptr, length, whole.empty() ? nullptr : whole.data(),
                                            capacity, &wholeCode);
        const vel_test::ReferenceResult expected =
            vel_test::ReferenceRestore(length ? stream : nullptr, length, capacity);
        if (wholeCode != expected.code ||
            (wholeCode == 0 && (result != static_cast<int32_t>(expected.bytes.size()) ||
                                (result > 0 && std::memcmp(whole.data(), expected.bytes.data(), size_t(result)) != 0))))
            __builtin_trap();
        Collector pieces;
        pieces.piece = piece;
        int32_t code = -1;
        const int32_t delivered =
            CtDecompressStream(length ? stream : nullptr, length, capacity, Collect, &pieces, &code, piece);
        if (code != wholeCode || delivered != static_cast<int32_t>(pieces.bytes.size()))
            __builtin_trap();
        if (code == 0 && (delivered != result ||
                          (result > 0 && std::memcmp(pieces.bytes.data(), whole.data(), size_t(result)) != 0)))
            __builtin_trap();
        // The stream fed in pieces of the piece size's byte (1 to 255, 4096
        // for 0), whatever Feed answers.
        Collector fed;
        fed.piece = piece;
        CtStreamFeed feed(capacity, Collect, &fed, piece);
        const int32_t step = data[2] == 0 ? 4096 : data[2];
        for (int32_t at = 0; at < length; at += step)
            feed.Feed(stream + at, length - at < step ? length - at : step);
        const int32_t fedCode = feed.End();
        if (fedCode != wholeCode || feed.Delivered() != static_cast<int32_t>(fed.bytes.size()))
            __builtin_trap();
        if (fedCode == 0 && fed.bytes != pieces.bytes)
            __builtin_trap();
        // A sink that stops on its second piece stops the restoring there.
        if (code == 0 && pieces.calls >= 2) {
            Collector stopping;
            stopping.piece = piece;
            stopping.stopAt = 1;
            int32_t stopCode = -1;
            const int32_t part = CtDecompressStream(stream, length, capacity, Collect, &stopping, &stopCode, piece);
            if (stopCode != kCodeSinkStopped || stopping.calls != 2 ||
                part != static_cast<int32_t>(stopping.bytes.size()) ||
                (part > 0 && std::memcmp(stopping.bytes.data(), whole.data(), size_t(part)) != 0))
                __builtin_trap();
        }
    }
    return 0;
}
