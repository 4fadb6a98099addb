// The one walk over a container's records: from the offset in its head,
// record by record, each checked to lie inside before it is handed out, up
// to the end marker, whose padding must be zeros. The launcher walks its
// payload in memory; the packer walks a stretch of a file through a reader.
#pragma once
#include "archive/format.h"

#include <cstdint>

// Reads the container's bytes [offset, offset + length) (always inside it)
// into buffer, or gives them in place; null when they cannot be read.
using CtContainerRead = const uint8_t* (*)(void* object, int64_t offset, int32_t length, uint8_t* buffer);

class CtRecordWalk {
  public:
    // A container in memory.
    CtRecordWalk(const uint8_t* start, int64_t size);
    // A container read through read; a failed read ends the walk with
    // kRecordUnreadable (the reader keeps its own reason).
    CtRecordWalk(CtContainerRead read, void* object, int64_t size);

    // The next record: kRecordSound with Offset() and Header() giving it, or
    // why the walk stops, after which every call gives the same. At the end
    // (kRecordContainerEnd, kRecordZeroSize) the bytes from Offset() to the
    // container's end have been found zero, else the walk stops with
    // kRecordDirtyPadding. A container below 4 bytes gives kRecordOffsetOutside.
    CtStatus Next();

    // Where the record just given starts, or where the walk stopped.
    int64_t Offset() const { return offset; }
    // The 24-byte header of the record just given, or of the one that
    // stopped the walk (null when none was read); valid until Next.
    const uint8_t* Header() const { return header; }
    // The records handed out so far.
    int32_t Count() const { return count; }

  private:
    const uint8_t* Read(int64_t at, int32_t length, uint8_t* buffer);
    CtStatus Stop(CtStatus why);
    CtStatus CheckPadding();

    const uint8_t* start = nullptr;
    CtContainerRead read = nullptr;
    void* object = nullptr;
    int64_t size;
    int64_t offset = 0;
    int64_t next = 0; // the offset of the next record, once the head is read
    bool started = false;
    int32_t count = 0;
    CtStatus stopped = kStatusSound;
    const uint8_t* header = nullptr;
    uint8_t headerCopy[vel_format::kRecordHeaderSize];
};
