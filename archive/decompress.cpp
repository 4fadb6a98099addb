#include "archive/decompress.h"

#include "archive/rank_decode.h"
#include "archive/restore_stages.h"
#include "support/mem.h"

#include <climits>
#include <cstring>

using namespace vel_format;

namespace {

// Pieces between the stages when the result goes to memory: the data's size
// when it is small, so that a small entry takes no more.
int32_t MemoryPiece(int32_t capacity) {
    return capacity < kStreamPieceBytes ? (capacity > 0 ? capacity : 1) : kStreamPieceBytes;
}

// One stage alone, its result written straight into output.
int32_t RunOneStage(uint8_t flags, uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output,
                    int32_t capacity) {
    CtStreamHead head;
    head.flags = flags;
    head.run = escape;
    head.backRef = escape;
    CtRestoreOutput memory;
    memory.memory = output;
    int32_t code = 0;
    const int32_t n = CtRunStages(head, input, inputLength, capacity, capacity, memory, MemoryPiece(capacity), &code);
    if (code)
        throw CtCompressExcept{code};
    return n;
}

// The checks of a whole stream before any stage runs: 0, or the refusal's
// code. badTarget: the caller's own arguments are unusable.
int32_t OpenStream(const uint8_t* source, int32_t sourceLength, int32_t capacity, bool badTarget, CtStreamHead* head) {
    if (sourceLength < 0 || capacity < 0 || (!source && sourceLength > 0) || badTarget)
        return kCodeBadArgument;
    if (!CtReadStreamHead(source, sourceLength, head))
        return kCodeStreamShortHeader;
    if (capacity > INT32_MAX - kScratchSlack)
        return kCodeNoScratch;
    return 0;
}

// The stages of a whole stream behind its head; the back-reference stage may
// produce kScratchSlack bytes more than the capacity, which the run-length
// stage may take back.
int32_t RestoreStream(const CtStreamHead& head, const uint8_t* source, int32_t sourceLength, int32_t capacity,
                      const CtRestoreOutput& output, int32_t pieceBytes, int32_t* code) {
    return CtRunStages(head, source + head.length, sourceLength - head.length, capacity, capacity + kScratchSlack,
                       output, pieceBytes, code);
}

} // namespace

void CtBackRefExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     int32_t outputCapacity) {
    *outputLength = RunOneStage(kFlagBackRef, escape, input, inputLength, output, outputCapacity);
}

int32_t CtRunExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
    return RunOneStage(kFlagRunLength, escape, input, inputLength, output, capacity);
}

int32_t CtRankDecode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
    CtRankDecoder decoder;
    decoder.SetUp(input, inputLength);
    int32_t written = 0;
    if (!decoder.failure)
        decoder.DecodeAll(output, &written, capacity);
    if (decoder.failure)
        throw CtCompressExcept{decoder.failure};
    return written;
}

int32_t CtDecompress(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity,
                     int32_t* failureCode) {
    int32_t result = 0;
    CtStreamHead head;
    int32_t code = OpenStream(source, sourceLength, capacity, !destination && capacity > 0, &head);
    if (code == 0) {
        // Restored apart, so that a refused stream leaves the destination as
        // it was.
        CtMem scratch(capacity + kScratchSlack);
        CtRestoreOutput memory;
        memory.memory = scratch.data;
        if (!scratch.data)
            code = kCodeNoScratch;
        else
            result = RestoreStream(head, source, sourceLength, capacity, memory, MemoryPiece(capacity), &code);
        if (code == 0 && result > 0)
            std::memcpy(destination, scratch.data, static_cast<size_t>(result));
    }
    if (code)
        result = 0;
    if (failureCode)
        *failureCode = code;
    return result;
}

int32_t CtDecompressStream(const uint8_t* source, int32_t sourceLength, int32_t capacity, CtByteSink sink, void* object,
                           int32_t* failureCode, int32_t pieceBytes) {
    int32_t delivered = 0;
    CtStreamHead head;
    int32_t code =
        OpenStream(source, sourceLength, capacity, !sink || pieceBytes < 1 || pieceBytes > CtMaxStagePiece(), &head);
    if (code == 0) {
        CtRestoreOutput pieces;
        pieces.sink = sink;
        pieces.object = object;
        delivered = RestoreStream(head, source, sourceLength, capacity, pieces, pieceBytes, &code);
    }
    if (failureCode)
        *failureCode = code;
    return delivered;
}
