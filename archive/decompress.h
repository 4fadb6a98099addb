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
// bytes). For every stream it gives the bytes, the failure code and the report
// that CtDecompress gives; but a refusal may come to light after pieces were
// delivered, which the caller must then discard. Returns the bytes delivered.
// failureCode, when given, receives 0 when the stream restored whole, the
// refusal's code, or kCodeSinkStopped (not reported) when the sink returned 0.
int32_t CtDecompressStream(const uint8_t* source, int32_t sourceLength, int32_t capacity, CtByteSink sink, void* object,
                           int32_t* failureCode = nullptr, int32_t pieceBytes = kStreamPieceBytes);

// CtDecompressStream for a stream that arrives in pieces (a packer checking
// what it writes while it writes it): Feed the pieces in order, then End. The
// rank-code stage holds back the last few bytes of each piece, as a code may
// run on into the next; the memory used is a few pieces plus the longest piece
// fed. The bytes, failure codes and report are those of CtDecompressStream
// over the pieces joined.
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
    // (reported unless kCodeSinkStopped).
    int32_t End();
    // Bytes the sink took.
    int32_t Delivered() const;

  private:
    struct State;
    State* state_;
};

// "Erreur en d\xE9compr\xE9ssion code %d" for code into text; the characters
// written (TextFormat).
int CtDecompressFailureText(int32_t code, char* text, int capacity);
// Reports that text on log channel 69 (and 0).
void CtReportDecompressFailure(int32_t code);

// The back-reference stage with escape byte escape: E E is a literal E,
// E d k copies k bytes from d behind the end of the output (d 0 appends k
// zero bytes). output may take outputCapacity bytes. Throws kCodeBackRefTooFar,
// kCodeEscapeTruncated or kCodeBackRefOverflow.
void CtBackRefExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     int32_t outputCapacity);

// The run-length stage with escape byte escape: R R is a literal R, R 0 is
// nothing, R c repeats the last literal byte (0 before any) c times.
// Writes at most capacity bytes and returns their number; throws
// kCodeEscapeTruncated or kCodeRunOverflow, possibly after writing some.
int32_t CtRunExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity);
