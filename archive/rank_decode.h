// The rank-code stage: each byte is a short class prefix (1, 01, 001, 0001)
// and that class's value bits, giving a rank into a table of byte values.
#pragma once
#include "archive/format.h"

#include <cstdint>

// The byte with the lowest min(width, 8) bits set.
uint8_t LowBitMask(uint32_t width);

// Decodes input[0..inputLength) (header, symbol table, coded bits) into output,
// at most capacity bytes; returns the bytes written. Throws CtCompressExcept
// with kCodeRank* codes (archive/status.h) on a malformed stream (defined
// with the other stage functions, archive/decompress.cpp).
int32_t CtRankDecode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity);

// The state of one decoding run. Every code is at most 4 + 8 bits long, so a
// 12-bit window always holds a whole code: SetUp fills a table that maps each
// window to its byte and length. A malformed stream sets failure (a
// kCodeRank* code) and ends the decoding there; nothing throws, so that the
// launcher carries no unwinding for it.
class CtRankDecoder {
  public:
    static constexpr int kWindowBits = 12;

    // Reads widths, masks, symbol count and table from the start of input and
    // points at the coded bits behind them; failure kCodeRankShortHeader when
    // the header does not fit in inputLength bytes, kCodeRankBadWidth.
    void SetUp(const uint8_t* input, int32_t inputLength);
    // 1 with *symbol set when a byte was decoded, 0 at the end of the coded
    // data or at a failure.
    int NextSymbol(uint8_t* symbol);
    // Decodes every remaining byte into output; failure kCodeRankOutputFull
    // when more than capacity bytes are coded.
    void DecodeAll(uint8_t* output, int32_t* count, int32_t capacity);
    // Decodes at most room bytes into output and returns their number; fewer
    // than room only at the end of the coded data or at a failure. The next
    // call goes on from there, so the data can be decoded piece by piece.
    int32_t DecodeSome(uint8_t* output, int32_t room);

    int32_t failure = 0; // the stream's refusal (kCodeRank*), 0 while none

    uint8_t widths[4] = {};
    uint8_t masks[4] = {};
    uint8_t symbols[256] = {};
    int32_t headerLength = 0;
    uint8_t bitPosition = 0;
    const uint8_t* coded = nullptr;
    int32_t bytePosition = 0;
    int32_t codedLength = 0;

  private:
    // Table entry: byte value in bits 0-7, code length in bits 8-11 (0 for the
    // four zero bits that end the data), prefix length - 1 in bits 12-13,
    // kBadRank when the rank is past 255.
    static constexpr uint16_t kBadRank = 0x4000;
    uint32_t Peek(uint64_t bit) const;
    int Step(uint64_t* bit, uint8_t* symbol);
    // Records the refusal code; returns 0, for a Step that delivers nothing.
    int Refuse(int32_t code);
    void BuildRunTable();

    // Exact table, one code per window (used near the end of the data).
    uint16_t table_[1u << kWindowBits];
    // Bulk table: up to three whole ordinary codes per window; bits 0-5 the
    // bits they take, bits 6-7 their number (0: none, take the exact path),
    // bytes 1-3 the decoded bytes in order.
    uint32_t run_[1u << kWindowBits];
};
