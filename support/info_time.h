// The last-write time an entry's info text carries: its keys read as the
// launcher reads them (H_FILE::SetTimeFromInfo), and written as the packer
// writes them.
#pragma once
#include <cstdint>

// Info text keys of the file's last-write time (Windows FILETIME halves).
inline constexpr char kInfoKeyTimeLow[] = "\r\nDWCL=";
inline constexpr char kInfoKeyTimeHigh[] = "\r\nDWCH=";

// Capacity of a time key's value as InfoFileTime reads it: 15 characters
// are taken, the rest of the line is not.
constexpr int kTimeValueCapacity = 16;

// Reads a decimal number the way the info text times are written: leading
// white space skipped, one optional sign, digits up to the first non-digit,
// wrapping modulo 2^32 ("-1" gives all bits set). Never reads past the
// terminator; null reads as 0.
uint32_t ReadDecimal32(const char* text);

// The file time held by an info text (keys kInfoKeyTime*: low
// and high halves of the file time, 100 ns units since 1601-01-01 UTC,
// decimal, each on a line of its own after the first line) (length 0: zero-terminated, otherwise
// only its first length bytes). Returns 0, leaving both halves unchanged,
// when neither key has a value; 1 otherwise (a missing half reads as 0).
int InfoFileTime(const char* info, int length, uint32_t* low, uint32_t* high);

// Writes both time keys with fileTime's halves in decimal, each key behind
// its own line break, zero-terminated, into output. Returns the characters
// written (at most 34); 0, with output empty when capacity > 0, when they
// do not fit capacity.
int WriteInfoTime(uint64_t fileTime, char* output, int capacity);
