#include "archive/decompress.h"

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

} // namespace

void CtBackRefExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     int32_t outputCapacity) {
    *outputLength = RunOneStage(kFlagBackRef, escape, input, inputLength, output, outputCapacity);
}

int32_t CtRunExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
    return RunOneStage(kFlagRunLength, escape, input, inputLength, output, capacity);
}

int32_t CtDecompress(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity,
                     int32_t* failureCode) {
    int32_t result = 0;
    int32_t code = 0;
    CtStreamHead head;
    if (sourceLength < 0 || capacity < 0 || (!source && sourceLength > 0) || (!destination && capacity > 0)) {
        code = kCodeBadArgument;
    } else if (!CtReadStreamHead(source, sourceLength, &head)) {
        code = kCodeStreamShortHeader;
    } else if (capacity > INT32_MAX - kScratchSlack) {
        code = kCodeNoScratch;
    } else {
        // Restored apart, so that a refused stream leaves the destination as
        // it was; the back-reference stage may produce kScratchSlack bytes
        // more than the capacity, which the run-length stage may take back.
        CtMem scratch(capacity > 0 ? capacity : 1);
        CtRestoreOutput memory;
        memory.memory = scratch.data;
        if (!scratch.data)
            code = kCodeNoScratch;
        else
            result = CtRunStages(head, source + head.length, sourceLength - head.length, capacity,
                                 capacity + kScratchSlack, memory, MemoryPiece(capacity), &code);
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
    int32_t code = 0;
    int32_t delivered = 0;
    CtStreamHead head;
    if (sourceLength < 0 || capacity < 0 || (!source && sourceLength > 0) || !sink || pieceBytes < 1 ||
        pieceBytes > CtMaxStagePiece()) {
        code = kCodeBadArgument;
    } else if (!CtReadStreamHead(source, sourceLength, &head)) {
        code = kCodeStreamShortHeader;
    } else if (capacity > INT32_MAX - kScratchSlack) {
        // The same limit as CtDecompress's.
        code = kCodeNoScratch;
    } else {
        CtRestoreOutput pieces;
        pieces.sink = sink;
        pieces.object = object;
        delivered = CtRunStages(head, source + head.length, sourceLength - head.length, capacity,
                                capacity + kScratchSlack, pieces, pieceBytes, &code);
    }
    if (failureCode)
        *failureCode = code;
    return delivered;
}
