/*
 * Checks that a stream restores given bytes by running the streaming restore and comparing each
 * piece it emits with the expected data, so the restored data is never held whole. RestoresTo does
 * this in one call over whole buffers. PieceCheck does it step by step: Data appends expected
 * bytes, Stream feeds stream bytes to a CtStreamFeed whose callback compares and consumes them,
 * and End finishes the restore. Expected bytes must arrive before the stream bytes that restore
 * them, or the comparison fails.
 */
#include "tools/encoder/verify.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/decompress.h"
#include "archive/format.h"

namespace vel_encode {
namespace {

// Compares each restored piece with the data where it belongs.
struct Comparison {
    const uint8_t* data;
    size_t size;
    // The bytes matched so far, which is also the offset in data of the next expected piece.
    size_t done = 0;
};

// Returns 0 to stop the restore when a piece would run past the expected size or differs from it;
// otherwise it advances done. The length is checked first, so memcmp stays inside data.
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
    // The restore takes int32_t lengths, so sizes beyond that are refused. size also needs
    // kScratchSlack of headroom below the int32_t limit.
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
    // A zero failure code is not enough on its own: done must also reach size, so a stream that
    // restores only a prefix of the data fails.
    return failure == 0 && comparison.done == size;
}

// The data waits in `waiting` from `start` on until restored.
struct PieceCheck::State {
    explicit State(size_t size) : size(size), restore(Capacity(size), Compare, this) {}

    static int32_t Capacity(size_t size) {
        // A size the format cannot carry fails the check.
        return size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - vel_format::kScratchSlack
                   ? -1
                   : static_cast<int32_t>(size);
    }

    static int Compare(void* object, const uint8_t* bytes, int32_t length) {
        auto* s = static_cast<State*>(object);
        const auto n = static_cast<size_t>(length);
        // Only the bytes waiting from start onward are compared. A piece longer than they are,
        // because the stream ran ahead of Data, fails the check.
        if (n > s->waiting.size() - s->start || std::memcmp(bytes, s->waiting.data() + s->start, n) != 0)
            return 0;
        s->start += n;
        s->done += n;
        return 1;
    }

    // The total the stream must restore; End requires done to equal it.
    size_t size;
    std::vector<uint8_t> waiting;
    // The offset in waiting of the first byte not yet restored.
    size_t start = 0;
    size_t done = 0;
    bool failed = false;
    // Declared last, so it is constructed after the fields its Compare callback reads and writes.
    CtStreamFeed restore;
};

PieceCheck::PieceCheck(size_t size) : state_(new State(size)) {}

PieceCheck::~PieceCheck() = default;

void PieceCheck::Data(const uint8_t* bytes, size_t size) {
    State& s = *state_;
    // Bytes already compared are dropped before new ones are appended, so waiting holds only data
    // not yet restored.
    s.waiting.erase(s.waiting.begin(), s.waiting.begin() + static_cast<std::ptrdiff_t>(s.start));
    s.start = 0;
    s.waiting.insert(s.waiting.end(), bytes, bytes + size);
}

bool PieceCheck::Stream(const uint8_t* bytes, size_t size) {
    State& s = *state_;
    // Once a feed has failed, later calls feed nothing and return false.
    while (!s.failed && size > 0) {
        // Chunks of at most 2^30 bytes, so that each length fits the int32_t that Feed takes.
        const size_t n = std::min<size_t>(size, size_t(1) << 30);
        s.failed = !s.restore.Feed(bytes, static_cast<int32_t>(n));
        bytes += n;
        size -= n;
    }
    return !s.failed;
}

bool PieceCheck::End() {
    State& s = *state_;
    const int32_t code = s.restore.End();
    // All three must hold: no feed failed, the restore ended with code 0, and every expected byte
    // was matched.
    return !s.failed && code == 0 && s.done == s.size;
}

} // namespace vel_encode
