// The one engine behind CtDecompress, CtDecompressStream and the stage
// functions: the stages a stream's head announces, run as a pipeline of
// pieces into an output that is either memory or a sink.
#pragma once
#include "archive/decompress.h"
#include "archive/stream_head.h"

#include <cstdint>

// Where the restored bytes go: straight into memory, else in pieces to sink.
// The memory must take the capacity and the back-reference bound, the larger
// of the two: with no run-length stage behind it, the back-reference stage
// writes there itself.
struct CtRestoreOutput {
    uint8_t* memory = nullptr;
    CtByteSink sink = nullptr;
    void* object = nullptr;
};

// Runs the stages head announces over data[0..length) with capacity bytes
// for the result, the back-reference stage producing at most backRefBound
// bytes. pieceBytes (at least 1) is the size of the pieces between the stages
// and of those handed to a sink. Returns the bytes delivered; *code receives
// 0, the earliest stage's refusal, or kCodeSinkStopped. Reports nothing.
int32_t CtRunStages(const CtStreamHead& head, const uint8_t* data, int32_t length, int32_t capacity,
                    int32_t backRefBound, const CtRestoreOutput& output, int32_t pieceBytes, int32_t* code);

// Largest pieceBytes CtRunStages takes.
int32_t CtMaxStagePiece();
