// The product reference tag carried in the program's data: the byte 0xFF,
// then "*HEAD*!number!Z000value..." ('!'-separated fields). The launcher takes
// the version out of the "Z000" field for its title.
#pragma once
#include <cstdint>

class REF_PROG {
  public:
    REF_PROG() = default;
    virtual void Touch(int32_t value); // kept for its slot; does nothing
    virtual ~REF_PROG();

    // 1 when a tag was found in the area and copied. Without an area (null)
    // the built-in tag is read. scanLimit bounds the search for the 0xFF byte,
    // areaLimit every read of the area.
    int Load(const unsigned char* area, int32_t scanLimit, int32_t areaLimit);
    // Position of the tag's opening "*" behind a 0xFF byte, or -1.
    static int32_t FindTag(const unsigned char* area, int32_t scanLimit, int32_t areaLimit);
    // 1 when a head ("*", 4 to 22 head-set characters, "*" then "!") begins at p.
    static int CheckHead(const unsigned char* area, int32_t p, int32_t areaLimit);
    // Moves cursor (-1: unset) just behind the next "!", or onto the terminator.
    void NextField(int32_t* cursor) const;
    // Copies the characters behind prefix of the first field from field 3 on
    // that starts with it, up to "!", the terminator or maximum; no terminator
    // is written. Returns the count, 0 when no field matches.
    int FindField(const char* prefix, char* output, int maximum) const;

    char copy[512] = {};
    int32_t tagPosition = -1;
};

class SERIAL_REF : public REF_PROG {
  public:
    ~SERIAL_REF() override;
};

// The built-in tag: 0xFF and the 51-character tag text, zero-terminated.
extern const unsigned char kProductTag[];
extern const int32_t kProductTagSize;

// Version piece (characters 11 to 14 of the "Z000" value) of the tag read by
// reader; empty when the tag or the field is missing. version holds 5 bytes.
void VersionPiece(const REF_PROG& reader, char version[5]);

// "Morvane Informatique. Quenda <version>" from the built-in tag.
void FormatProductTitle(char* title, int capacity);
