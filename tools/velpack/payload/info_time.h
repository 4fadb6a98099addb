// An entry's info text: the time keys the packer writes and reads back, and
// the dates it shows.
#pragma once
#include <cstdint>
#include <string>

namespace velpack {

// The info text of an entry: a first line and the two time keys.
std::string MakeInfoText(uint64_t fileTime);

// The last-write time from an info text's keys, read like the launcher
// (keys at a line start, case folded, values wrap modulo 2^32). False when
// neither key is present.
bool InfoFileTime(const std::string& info, uint64_t* fileTime);

// What an info text's time keys make.
enum class InfoTime {
    kNone,    // neither key has a value: the launcher leaves the time alone
    kValid,   // a file time Windows sets
    kInvalid, // a key holds no number, a negative one, or a number past its half
};

// The time keys read as InfoFileTime reads them, and judged: the value of
// each key present is a number within the 15 characters the launcher reads
// (blanks and a plus sign ahead of the digits are read as it reads them), the
// low half at most 4294967295 and the high half at most 2147483647, the
// largest file time Windows accepts; an absent key reads as 0. kInvalid names
// the first bad key and its value in *problem ("DWCL=abc").
InfoTime ReadInfoTime(const std::string& info, uint64_t* fileTime, std::string* problem);

// "YYYY-MM-DDTHH:MM:SSZ" of a file time.
std::string FormatFileTime(uint64_t fileTime);

} // namespace velpack
