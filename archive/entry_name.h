// The one rule for entry names: which names may become a file of the
// temporary folder on Windows, and which names Windows takes for the same
// file. The launcher's payload check and every command of the packer use it,
// so that a payload one refuses is one the other refuses too.
#pragma once
#include "archive/format.h"
#include "support/mem.h"

#include <cstdint>

// Checks the length bytes at name (zero bytes among them count as control
// characters). A name longer than the capacity is refused before its bytes
// are read: a caller may pass the whole length with only its first
// kEntryNameCapacity bytes at hand. Never gives kNameRepeated.
CtStatus CtCheckEntryName(const char* name, int32_t length);

// 1 when Windows opens a device, not a file, for this name: the part before
// the first dot, trailing blanks dropped, is a device name in any case.
int CtIsDeviceName(const char* name, int32_t length);

// The name Windows files name under: trailing dots and blanks dropped, letters
// of Windows-1252 made capitals. Two names with equal keys are one file.
// Writes at most capacity - 1 bytes and a zero; returns the key's length, or
// -1 (key empty) when it does not fit.
int32_t CtEntryNameKey(const char* name, int32_t length, char* key, int capacity);

// Finds, over a whole payload, the entries whose names Windows takes for an
// earlier entry's: keys sorted once, never each name against each other.
class CtNameKeys {
  public:
    // Room for count names; IsReady() is 0 when memory could not be had.
    explicit CtNameKeys(int32_t count);
    int IsReady() const { return keys.data != nullptr && order.data != nullptr; }

    // Keeps the key of entry index (0 <= index < count). A name longer than
    // the capacity is refused on its own and never counted as a repeat.
    void Set(int32_t index, const char* name, int32_t length);

    // The entries whose key equals an earlier entry's: sameAs (count values,
    // when given) receives for each entry the first entry of its key, or -1
    // when no earlier entry has it; *firstRepeat (when given) the lowest such
    // entry, or -1. Returns how many there are (0 also when not ready).
    int32_t FindRepeats(int32_t* sameAs = nullptr, int32_t* firstRepeat = nullptr);

    // A key's slot: its length (kNotCompared for a refused long name), then
    // its bytes, zero-filled.
    static constexpr int kSlotBytes = 1 + vel_format::kEntryNameCapacity;
    static constexpr unsigned char kNotCompared = 0xFF;

  private:
    int32_t count;
    CtMem keys;
    CtMem order;
};
