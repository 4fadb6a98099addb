// Text utilities over 8-bit zero-terminated texts in fixed-size buffers.
// A capacity counts the terminating zero: capacity N holds N - 1 characters.
#pragma once
#include <cstdint>

// Thrown by DivideUnsigned on a zero divisor.
class CtExceptionDiv0 {};

// Length before the terminator; 0 for a null text.
int TextLength(const char* text);

// Appends text to buffer (no bound: the caller guarantees room). Returns the new
// length, or 0 with nothing changed when either pointer is null.
int TextAppend(char* buffer, const char* text);

// Bounded copy starting at *position (or 0); stores and returns the index of the
// terminator written. Nothing is written for null pointers, a capacity <= 0 or a
// position at or past the capacity.
int TextCopy(char* destination, const char* source, int capacity, int32_t* position = nullptr);

// value = quotient * divisor + remainder; throws CtExceptionDiv0 when divisor is 0.
void DivideUnsigned(uint32_t value, uint32_t divisor, uint32_t* quotient, uint32_t* remainder);

// Writes value in base 2..16 (upper-case digits, no sign or prefix) and returns
// buffer; null, nothing written, for bases 1 and below or above 16 (0 throws).
// The buffer must take 33 bytes in base 2, 11 in base 10, 9 in base 16.
char* NumberToText(uint32_t value, char* buffer, int32_t base);

// One field of TextFormat: right-aligned in width (0: the text's length), cut on
// the right when longer. end points at the buffer's last byte. Returns 1 when
// written, 0 when it does not fit (cursor + width must stay below end).
int TextPutField(char** cursor, const char* end, const char* text, char fill, uint32_t width);

// Formatted output with conversions c d u x s (upper-case too), "." and "0" for
// zero fill and decimal widths. One 32-bit argument (or a text pointer for s)
// per writing conversion. Never writes a field in part; always terminates when
// capacity > 0. Returns the characters written.
int TextFormat(char* buffer, int capacity, const char* format, ...);

// 1 when the first count characters of text and prefix are equal (exact).
int TextStartsWith(int count, const char* text, const char* prefix);

// Position from 1 of the first match of pattern within the first length
// characters of text (0: its whole length), 0 when none. exact 0 compares
// through the folding table; zero bytes inside length are compared as they come.
int TextSearch(const char* text, const char* pattern, int exact, int length);

// Pointer right behind the first match of pattern, null when none.
const char* TextAfter(const char* text, const char* pattern, int exact, int length);

// Value behind key (matched folded, key includes its leading line break and
// "=") up to NUL, CR or LF, cut to capacity - 1. Returns the characters stored;
// an absent key stores an empty text and returns 0.
int TextKeyValue(const char* text, int length, const char* key, char* output, int capacity);

// 1 for the bytes a text shown or logged never carries raw: controls below
// 32, 127, and the five Windows-1252 bytes that stand for C1 controls (0x81,
// 0x8D, 0x8F, 0x90, 0x9D), as velpack escapes names.
int TextIsControl(unsigned char c);

// The first length bytes of text (-1: up to its terminator) with each control
// byte written "\x1B" (two upper-case hex digits), every other byte as it is.
// Never writes an escape in part; always terminates when capacity > 0.
// Returns the characters written.
int TextEscapeControls(char* output, int capacity, const char* text, int length = -1);

// The folding table of the folded search: a-z to A-Z and the accented letters of
// code page 437 (128..165) to their plain capital.
extern const unsigned char kTextFoldTable[256];
