// Restoring compressed entry data: up to three stages, selected by the flags
// byte at the head of the stream (rank-code bits, back references, runs).
#pragma once
#include "archive/format.h"

#include <cstdint>

// Thrown by value by the stage functions (CtBackRefExpand, CtRunExpand and
// CtRankDecode); the engine behind them answers with codes and throws
// nothing. The codes are the stream codes of CtStatus (archive/status.h).
struct CtCompressExcept {
    int32_t code;
};

// Restores the stream source[0..sourceLength) into destination, which may take
// capacity bytes. Returns the bytes written, or 0 when the stream is refused:
// then the destination is left as it was. failureCode, when given, receives 0
// on success or the refusal's code, so a caller can tell a refused stream from
// one that restores to nothing. Nothing is reported: the programs turn the
// code into their own text. The stages of CtDecompressStream restore into
// memory here: the same bytes and codes whatever the pieces.
int32_t CtDecompress(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity,
                     int32_t* failureCode = nullptr);

// Receives restored bytes in order, one piece at a time; the bytes are valid
// only during the call. Returning 0 stops the restoring.
using CtByteSink = int (*)(void* object, const uint8_t* bytes, int32_t length);

// Largest piece handed to a sink unless the caller asks for another size.
inline constexpr int32_t kStreamPieceBytes = 65536;

// CtDecompress without a buffer of the data's size: the restored bytes go to
// sink in pieces of at most pieceBytes, and the memory used is a few pieces
// whatever the capacity (the back-reference stage keeps only its last 255
// bytes). For every stream it gives the bytes and the failure code that
// CtDecompress gives; but a refusal may come to light after pieces were
// delivered, which the caller must then discard. Returns the bytes delivered.
// failureCode, when given, receives 0 when the stream restored whole, the
// refusal's code, or kCodeSinkStopped when the sink returned 0.
int32_t CtDecompressStream(const uint8_t* source, int32_t sourceLength, int32_t capacity, CtByteSink sink, void* object,
                           int32_t* failureCode = nullptr, int32_t pieceBytes = kStreamPieceBytes);

// CtDecompressStream for a stream that arrives in pieces (a packer checking
// what it writes while it writes it): Feed the pieces in order, then End. The
// rank-code stage holds back the last few bytes of each piece, as a code may
// run on into the next; the memory used is a few pieces plus the longest piece
// fed. The bytes and failure codes are those of CtDecompressStream over the
// pieces joined; nothing is reported.
class CtStreamFeed {
  public:
    CtStreamFeed(int32_t capacity, CtByteSink sink, void* object, int32_t pieceBytes = kStreamPieceBytes);
    ~CtStreamFeed();
    CtStreamFeed(const CtStreamFeed&) = delete;
    CtStreamFeed& operator=(const CtStreamFeed&) = delete;

    // False once the stream is refused or the sink stopped; later pieces are
    // then ignored and End gives the code.
    bool Feed(const uint8_t* bytes, int32_t length);
    // The stream has ended: 0 when it restored whole, else the failure code
    // (kCodeSinkStopped when the sink stopped).
    int32_t End();
    // Bytes the sink took.
    int32_t Delivered() const;

  private:
    struct State;
    State* state_;
};

// The engine's back-reference stage alone, with escape byte escape: E E is a
// literal E, E d k copies k bytes from d behind the end of the output (d 0
// appends k zero bytes). output may take outputCapacity bytes. Throws
// kCodeBackRefTooFar, kCodeEscapeTruncated, kCodeBackRefOverflow (or
// kCodeNoScratch), possibly after writing some.
void CtBackRefExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     int32_t outputCapacity);

// The engine's run-length stage alone, with escape byte escape: R R is a
// literal R, R 0 is nothing, R c repeats the last literal byte (0 before any)
// c times. Writes at most capacity bytes and returns their number; throws
// kCodeEscapeTruncated or kCodeRunOverflow (or kCodeNoScratch), possibly after
// writing some.
int32_t CtRunExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity);
