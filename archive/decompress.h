// Restoring compressed entry data: up to three stages, selected by the flags
// byte at the head of the stream (rank-code bits, back references, runs).
#pragma once
#include "archive/format.h"

#include <cstdint>

// Thrown by value by the stages, caught by value by CtDecompress alone.
// The codes are CtCompressCode (archive/format.h).
struct CtCompressExcept {
    int32_t code;
};

// Restores the stream source[0..sourceLength) into destination, which may take
// capacity bytes. Returns the bytes written, or 0 when the stream is refused:
// then "Erreur en d\xE9compr\xE9ssion code %d" is reported on log channel 69
// (and 0) and the destination is left as it was.
// failureCode, when given, receives 0 on success or the refusal's code, so a
// caller can tell a refused stream from one that restores to nothing.
int32_t CtDecompress(const uint8_t *source, int32_t sourceLength, uint8_t *destination,
                     int32_t capacity, int32_t *failureCode = nullptr);

// The back-reference stage with escape byte escape: E E is a literal E,
// E d k copies k bytes from d behind the end of the output (d 0 appends k
// zero bytes). output may take outputCapacity bytes. Throws kCodeBackRefTooFar,
// kCodeEscapeTruncated or kCodeBackRefOverflow.
void CtBackRefExpand(uint8_t escape, const uint8_t *input, int32_t inputLength, uint8_t *output,
                     int32_t *outputLength, int32_t outputCapacity);

// The run-length stage with escape byte escape: R R is a literal R, R 0 is
// nothing, R c repeats the last literal byte (0 before any) c times.
// Writes at most capacity bytes and returns their number; throws
// kCodeEscapeTruncated or kCodeRunOverflow, possibly after writing some.
int32_t CtRunExpand(uint8_t escape, const uint8_t *input, int32_t inputLength, uint8_t *output,
                    int32_t capacity);
