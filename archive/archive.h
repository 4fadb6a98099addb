// Read-only view over the payload container: a 32-bit offset of record 0, then
// entry records back to back, each with a checkword over its stored bytes.
#pragma once
#include "archive/decompress.h"
#include "archive/format.h"

#include <cstdint>

// What the data step of CtArchive::GetEntry did. GetEntry answers 1 whenever
// the entry exists and its checkword holds, even when its data could not be
// restored; callers that write the data out read this to know.
struct CtDataOutcome {
    // kStatusSound when the stream or the stored bytes were read through;
    // else why not: kStatusBadCheckword (nothing read), kStatusUnknownMethod,
    // kStatusCapacityShort, a stream refusal, kCodeSinkStopped, or
    // kStatusDataNotRead when no data was asked for or no entry was found.
    CtStatus status = kStatusDataNotRead;
    int32_t produced = 0; // bytes restored (no terminator counted)
    int32_t dataSize = 0; // the entry's data size, once the data step ran

    // 1 when the whole data was restored.
    int Restored() const { return status == kStatusSound && dataSize >= 0 && produced >= dataSize; }
};

// One record in place. Only records found by CtArchive's walk, which has
// checked that the record lies inside the container and that its lengths fit,
// may be handed to it.
class CtArchiveEntry {
  public:
    explicit CtArchiveEntry(const uint8_t* recordStart) : record(recordStart) {}

    // NOT (record size + method + name length + info length + sum of every
    // stored byte times its weight 1..16), all wrapping at 32 bits.
    uint32_t Checkword() const;
    // The stored name (inverted for odd methods), at most capacity - 1 bytes,
    // zero-terminated; capacity 0 writes nothing. Always 1.
    int ReadName(char* buffer, int capacity) const;
    // Likewise for the info text.
    int ReadInfo(char* buffer, int capacity) const;
    // 0 when capacity is below the data size or the method is above 3.
    // Methods 0 and 1 copy at most capacity stored bytes and write a zero
    // behind them (buffer needs capacity + 1 bytes); methods 2 and 3 decompress
    // at most data size bytes, whatever the decompressor says, and still give 1.
    int ReadData(uint8_t* buffer, int32_t capacity, CtDataOutcome* outcome = nullptr) const;
    // The data restored into sink in pieces of at most pieceBytes, with memory
    // that does not grow with the data: methods 0 and 1 hand out at most data
    // size stored bytes (inverted for 1), methods 2 and 3 go through
    // CtDecompressStream with the data size as capacity. 0 (nothing delivered)
    // when the method is above 3, else 1. outcome: produced = bytes delivered;
    // status = the stream's refusal, or kCodeSinkStopped when the sink
    // stopped; Restored() = the whole data size was delivered. A short result
    // that is kStatusSound is a stream that ends before the data size.
    int StreamData(CtByteSink sink, void* object, CtDataOutcome* outcome = nullptr,
                   int32_t pieceBytes = kStreamPieceBytes) const;

    int32_t RecordSize() const { return Field(vel_format::kRecordSizeOffset); }
    int32_t StoredCheckword() const { return Field(vel_format::kRecordCheckwordOffset); }
    int32_t Method() const { return Field(vel_format::kRecordMethodOffset); }
    int32_t NameLength() const { return Field(vel_format::kRecordNameLengthOffset); }
    int32_t InfoLength() const { return Field(vel_format::kRecordInfoLengthOffset); }
    int32_t DataSize() const { return Field(vel_format::kRecordDataSizeOffset); }
    // Where the stored bytes start: behind the header, the name and the info text.
    int32_t StoredOffset() const { return vel_format::kRecordHeaderSize + NameLength() + InfoLength(); }

    const uint8_t* record;

  private:
    int32_t Field(int32_t offset) const;
    int ReadText(int32_t offset, int32_t length, char* buffer, int capacity) const;
};

// The checkword of a record of size bytes (size >= 24; its header's size
// field is not read).
uint32_t CtRecordCheckword(const uint8_t* record, int32_t size);
// The same from the header alone and the sum of the bytes behind it (see
// CtCheckwordSumAt), for a record whose parts lie apart.
uint32_t CtRecordCheckwordOfSum(const uint8_t* record, int32_t size, uint32_t sum);

// Weighted sum of the checkword over bytes (weights 1..16 from the first
// byte), wrapping at 32 bits.
uint32_t CtCheckwordSum(const uint8_t* bytes, int32_t length);
// The same without vector instructions, as builds without SSE2 compute it;
// callable everywhere so that every build can test it.
uint32_t CtCheckwordSumPortable(const uint8_t* bytes, int32_t length);
// The part of a record's sum that bytes add when they lie position bytes
// behind the header (position >= 0): a record's sum is the sum of its parts'.
uint32_t CtCheckwordSumAt(const uint8_t* bytes, int32_t length, int32_t position);

// Where a record at offset of a container of size bytes would lie:
// kStatusSound when a whole header fits there, else why not (the container's
// end, outside it, or a cut header). Reads nothing.
CtStatus CtCheckRecordPlace(int64_t size, int64_t offset);

// Checks a record header against the room of room bytes from its first
// byte to the container's end (the header itself fits).
CtStatus CtCheckRecordHeader(const uint8_t* header, int64_t room);

// Checks the record at offset of a container of size bytes (64-bit offsets:
// a record size near the 32-bit limit must not wrap). Never reads outside.
CtStatus CtCheckRecordAt(const uint8_t* start, int64_t size, int64_t offset);

// Sees record k of a walk, a sound one, at offset from the container's start.
using CtRecordVisit = void (*)(void* object, int32_t k, int32_t offset);

// The walk of CtArchive::WalkToEnd over a container of size bytes, handing
// every sound record to visit (when given) on the way.
int CtWalkRecords(const uint8_t* start, int32_t size, CtRecordVisit visit, void* object, int32_t* count,
                  CtStatus* stop = nullptr);

// The offset of record 0 held in the container's head (size >= 4).
int32_t CtFirstRecordOffset(const uint8_t* start);

// A little-endian 32-bit field, as every field of the format is stored.
int32_t CtReadInt32(const uint8_t* at);
void CtWriteInt32(uint8_t* at, int32_t value);

class CtEntryIndex;

// An entry read: the texts and the data asked for, and what came of it.
struct CtEntryRead {
    char* name = nullptr; // nameCapacity bytes, zero-terminated (as ReadName)
    int nameCapacity = 0;
    char* info = nullptr; // likewise
    int infoCapacity = 0;
    uint8_t* data = nullptr; // the data restored here (ReadData) ...
    int32_t dataCapacity = 0;
    CtByteSink sink = nullptr; // ... or handed to sink (StreamData), which wins
    void* object = nullptr;
    int32_t pieceBytes = kStreamPieceBytes;

    int32_t dataSize = 0; // the entry's data size, once found
    CtDataOutcome outcome;
};

class CtArchive {
  public:
    CtArchive(const void* containerStart, int32_t containerSize)
        : start(static_cast<const uint8_t*>(containerStart)), size(containerSize) {}

    // Entry index (from 0): 1 when it exists and its checkword holds, else 0 (nothing written). Writes the name, the
    // info text, then (when dataSize is given, with *dataSize as the buffer's capacity) the data, then *dataSize =
    // the entry's data size. Every pointer may be null. A record that is malformed (size 0, below 24, negative,
    // past the container, lengths that do not fit) ends the walk like the end of the container.
    int GetEntry(int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer, int infoCapacity,
                 uint8_t* dataBuffer, int32_t* dataSize) const;

    // GetEntry with what is asked for and what came of it in one place: the
    // data goes to read->sink when given, else into read->data when given,
    // else is not read; read->outcome says whether it was restored.
    int ReadEntry(int32_t index, CtEntryRead* read) const;

    // The record of entry index, or null when the walk does not reach it.
    const uint8_t* FindRecord(int32_t index) const;

    // Walks every record without reading one: 1 when the walk ends soundly
    // (exactly at the container's end, or at a record size of 0 with only
    // zero bytes behind it), 0 when it stops at something malformed. *count,
    // when given, receives the records walked before the end; *stop, when
    // given, why the walk stopped (kRecordOffsetOutside for a container
    // below 4 bytes).
    int WalkToEnd(int32_t* count, CtStatus* stop = nullptr) const;

    const uint8_t* start;
    int32_t size;
    // When set (an index made over this very container), every call takes
    // the records, the end of the walk and the checkwords from it instead of
    // walking and summing again; the answers stay the same.
    const CtEntryIndex* entries = nullptr;
};
