/*
 * Reads the record container in place: little-endian field access, the weighted checkword over a
 * record's stored bytes, checks of a record's place and header, and reading an entry's name, info
 * text and data. CtArchive::ReadEntry finds a record, either from an attached CtEntryIndex or by
 * counting records with CtRecordWalk from the start. It then compares the recomputed checkword
 * with the stored one, and only after that reads the texts and the data. The data goes to a sink
 * through StreamData, or into a buffer through ReadData. GetEntry is ReadEntry with flat
 * arguments.
 */
#include "archive/archive.h"

#include "archive/decompress.h"
#include "archive/entry_index.h"
#include "archive/record_walk.h"
#include "support/mem.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace vel_format;

// Assembles the bytes low first whatever the host's byte order: bytes 01 02 00 00 give 513.
int32_t CtReadInt32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// Mirror of CtReadInt32; a negative value is written as its 32-bit two's-complement pattern.
void CtWriteInt32(uint8_t* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t CtFirstRecordOffset(const uint8_t* start) {
    return CtReadInt32(start);
}

namespace {

// Blocks of 16 bytes summed per lane in 16 bits: 257 blocks of 255 still fit.
constexpr int32_t kLaneBlocks = 256;

} // namespace

namespace {

// Adds the bytes of whole 16-byte blocks to lanes (lane j: bytes j, j + 16,
// ...); returns the bytes consumed.
int32_t AddBlocksPortable(const uint8_t* bytes, int32_t length, uint32_t* lanes) {
    int32_t i = 0;
    // Each round adds at most kLaneBlocks blocks into 16-bit partials, then folds them into the
    // 32-bit lanes: 256 blocks of 0xFF give 65280, so a partial never wraps.
    while (length - i >= kCheckwordWeightPeriod) {
        int32_t blocks = (length - i) / kCheckwordWeightPeriod;
        if (blocks > kLaneBlocks)
            blocks = kLaneBlocks;
        uint16_t part[kCheckwordWeightPeriod] = {};
        for (int32_t b = 0; b < blocks; ++b, i += kCheckwordWeightPeriod)
            for (int j = 0; j < kCheckwordWeightPeriod; ++j)
                part[j] = static_cast<uint16_t>(part[j] + bytes[i + j]);
        for (int j = 0; j < kCheckwordWeightPeriod; ++j)
            lanes[j] += part[j];
    }
    // Always a multiple of 16; the tail of under 16 bytes is left to WeightedSum.
    return i;
}

#if defined(__SSE2__)
// Gives the same lanes as AddBlocksPortable: the low unpack widens bytes 0..7 and the high one
// bytes 8..15, so stored side by side they line up with part[0..15].
int32_t AddBlocksSse2(const uint8_t* bytes, int32_t length, uint32_t* lanes) {
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    while (length - i >= kCheckwordWeightPeriod) {
        int32_t blocks = (length - i) / kCheckwordWeightPeriod;
        if (blocks > kLaneBlocks)
            blocks = kLaneBlocks;
        __m128i low = zero;
        __m128i high = zero;
        for (int32_t b = 0; b < blocks; ++b, i += kCheckwordWeightPeriod) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        uint16_t part[kCheckwordWeightPeriod];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(part), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(part + 8), high);
        for (int j = 0; j < kCheckwordWeightPeriod; ++j)
            lanes[j] += part[j];
    }
    return i;
}
#endif

// Lane j holds every byte whose position is j modulo 16, and lane j is weighted j + 1: bytes {1,
// 2} give 1*1 + 2*2 = 5.
uint32_t WeightedSum(const uint8_t* bytes, int32_t length, bool portable) {
    uint32_t lanes[kCheckwordWeightPeriod] = {};
    int32_t i = 0;
#if defined(__SSE2__)
    i = portable ? AddBlocksPortable(bytes, length, lanes) : AddBlocksSse2(bytes, length, lanes);
#else
    i = AddBlocksPortable(bytes, length, lanes);
#endif
    // The block helpers stop at a multiple of 16, so starting j at 0 puts tail byte i into lane i
    // modulo 16.
    for (int j = 0; i < length; ++i, ++j)
        lanes[j] += bytes[i];
    uint32_t sum = 0;
    for (int j = 0; j < kCheckwordWeightPeriod; ++j)
        sum += lanes[j] * static_cast<uint32_t>(j + 1);
    return sum;
}

} // namespace

// Takes the SSE2 path in SSE2 builds; both paths must agree, since the checkword is stored.
uint32_t CtCheckwordSum(const uint8_t* bytes, int32_t length) {
    return WeightedSum(bytes, length, false);
}

uint32_t CtCheckwordSumPortable(const uint8_t* bytes, int32_t length) {
    return WeightedSum(bytes, length, true);
}

int32_t CtArchiveEntry::Field(int32_t offset) const {
    return CtReadInt32(record + offset);
}

// Weights restart at 1 right behind the header. A size of kRecordHeaderSize or less sums no bytes,
// which CtRecordCheckwordOfSum relies on to get the fields' part alone.
uint32_t CtRecordCheckword(const uint8_t* record, int32_t size) {
    uint32_t sum = size > kRecordHeaderSize ? CtCheckwordSum(record + kRecordHeaderSize, size - kRecordHeaderSize) : 0;
    uint32_t total = static_cast<uint32_t>(size) + static_cast<uint32_t>(CtReadInt32(record + kRecordMethodOffset)) +
                     static_cast<uint32_t>(CtReadInt32(record + kRecordNameLengthOffset)) +
                     static_cast<uint32_t>(CtReadInt32(record + kRecordInfoLengthOffset)) + sum;
    // ReadEntry compares this complement with StoredCheckword().
    return ~total;
}

uint32_t CtArchiveEntry::Checkword() const {
    return CtRecordCheckword(record, RecordSize());
}

// Copies min(length, capacity - 1) bytes and terminates them; answers 1 even when buffer is null
// or capacity is 0.
int CtArchiveEntry::ReadText(int32_t offset, int32_t length, char* buffer, int capacity) const {
    if (!buffer || capacity <= 0)
        return 1;
    const int32_t count = length < capacity - 1 ? length : capacity - 1;
    const uint8_t* from = record + offset;
    // With the invert bit set every byte is complemented: stored 0x9E reads as 0x61.
    const uint8_t flip = (Method() & kMethodInvertBit) ? 0xFF : 0x00;
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(from[i] ^ flip);
    buffer[count] = 0;
    return 1;
}

int CtArchiveEntry::ReadName(char* buffer, int capacity) const {
    return ReadText(kRecordHeaderSize, NameLength(), buffer, capacity);
}

int CtArchiveEntry::ReadInfo(char* buffer, int capacity) const {
    return ReadText(kRecordHeaderSize + NameLength(), InfoLength(), buffer, capacity);
}

// Answers 0 only for an unknown method or short capacity, checked in that order. Once the copy or
// decompression starts it answers 1, and out.status carries any refusal.
int CtArchiveEntry::ReadData(uint8_t* buffer, int32_t capacity, CtDataOutcome* outcome) const {
    CtDataOutcome local;
    CtDataOutcome& out = outcome ? *outcome : local;
    out = CtDataOutcome{};
    const int32_t dataSize = out.dataSize = DataSize();
    const int32_t method = Method();
    if (method < kMethodPlain || method > kMethodMax) {
        out.status = kStatusUnknownMethod;
        return 0;
    }
    if (!buffer || capacity < dataSize) {
        out.status = kStatusCapacityShort;
        return 0;
    }
    out.status = kStatusSound;
    const int32_t offset = StoredOffset();
    const uint8_t* stored = record + offset;
    // Everything from the stored offset to the record's end, as bounded by the checked record
    // size.
    const int32_t storedLength = RecordSize() - offset;
    if (method == kMethodPlain || method == kMethodInverted) {
        // A negative capacity (only with a negative data size) gives no room,
        // not even for the terminator.
        if (capacity < 0)
            return 1;
        // Copies up to capacity, not dataSize: with 10 stored bytes and capacity 8, it writes 8
        // bytes and then the zero at buffer[8].
        const int32_t count = storedLength < capacity ? storedLength : capacity;
        if (method == kMethodPlain) {
            std::memcpy(buffer, stored, static_cast<size_t>(count));
        } else {
            for (int32_t i = 0; i < count; ++i)
                buffer[i] = static_cast<uint8_t>(~stored[i]);
        }
        buffer[count] = 0;
        out.produced = count;
    } else {
        // Decompresses with exactly dataSize as capacity. CtDecompress restores into scratch, so a
        // refused stream leaves buffer untouched and reports produced 0.
        int32_t code = 0;
        out.produced = CtDecompress(stored, storedLength, buffer, dataSize, &code);
        out.status = static_cast<CtStatus>(code);
    }
    return 1;
}

// Unlike ReadData, checks no capacity; memory stays bounded by pieceBytes, however large the data.
int CtArchiveEntry::StreamData(CtByteSink sink, void* object, CtDataOutcome* outcome, int32_t pieceBytes) const {
    CtDataOutcome local;
    CtDataOutcome& out = outcome ? *outcome : local;
    out = CtDataOutcome{};
    const int32_t dataSize = out.dataSize = DataSize();
    const int32_t method = Method();
    if (method < kMethodPlain || method > kMethodMax) {
        out.status = kStatusUnknownMethod;
        return 0;
    }
    out.status = kStatusSound;
    const int32_t offset = StoredOffset();
    const uint8_t* stored = record + offset;
    const int32_t storedLength = RecordSize() - offset;
    // CtDecompressStream checks the sink and pieceBytes itself, so only the plain methods check
    // them below.
    if (method == kMethodCompressed || method == kMethodCompressedInverted) {
        int32_t code = 0;
        out.produced = CtDecompressStream(stored, storedLength, dataSize, sink, object, &code, pieceBytes);
        out.status = static_cast<CtStatus>(code);
    } else if (!sink || pieceBytes < 1) {
        out.status = kCodeBadArgument;
    } else {
        // Delivers at most dataSize stored bytes; a negative size or a negative stored length
        // delivers nothing and leaves status sound.
        int32_t count = storedLength < dataSize ? storedLength : dataSize;
        if (count < 0)
            count = 0;
        // Inverted bytes need a piece of their own; plain ones go out in place.
        const int32_t part = count < pieceBytes ? count : pieceBytes;
        // One piece of scratch is reused for every piece: with count 10000 and pieceBytes 4096,
        // the sink sees 4096, 4096, then 1808 bytes.
        CtMem inverted(method == kMethodInverted && part > 0 ? part : 0);
        if (method == kMethodInverted && part > 0 && !inverted.data) {
            out.status = kCodeNoScratch;
            return 1;
        }
        for (int32_t at = 0; at < count; at += part) {
            const int32_t length = count - at < part ? count - at : part;
            const uint8_t* piece = stored + at;
            if (method == kMethodInverted) {
                for (int32_t i = 0; i < length; ++i)
                    inverted.data[i] = static_cast<uint8_t>(~piece[i]);
                piece = inverted.data;
            }
            // produced counts only the pieces the sink accepted before it stopped.
            if (!sink(object, piece, length)) {
                out.status = kCodeSinkStopped;
                break;
            }
            out.produced += length;
        }
    }
    return 1;
}

// Zero size gets its own status so that a walk can tell padding at the end from a malformed
// record.
CtStatus CtCheckRecordHeader(const uint8_t* header, int64_t room) {
    CtArchiveEntry entry(header);
    const int64_t recordSize = entry.RecordSize();
    if (recordSize == 0)
        return kRecordZeroSize;
    if (recordSize < kRecordHeaderSize || recordSize > room)
        return kRecordSizeOutside;
    const int64_t nameLength = entry.NameLength();
    const int64_t infoLength = entry.InfoLength();
    // 64-bit sums, so two lengths near INT32_MAX exceed recordSize instead of wrapping negative.
    if (nameLength < 0 || infoLength < 0 || kRecordHeaderSize + nameLength + infoLength > recordSize)
        return kRecordTextsOutside;
    return kRecordSound;
}

// offset == size is tested first, so a walk that lands exactly on the end reports the end rather
// than outside.
CtStatus CtCheckRecordPlace(int64_t size, int64_t offset) {
    if (offset == size)
        return kRecordContainerEnd;
    if (offset < 0 || offset > size)
        return kRecordOffsetOutside;
    // With size 100 and offset 90, a 24-byte header would reach 114, so it is cut.
    if (offset + kRecordHeaderSize > size)
        return kRecordHeaderCut;
    return kStatusSound;
}

CtStatus CtCheckRecordAt(const uint8_t* start, int64_t size, int64_t offset) {
    const CtStatus place = CtCheckRecordPlace(size, offset);
    return place != kStatusSound ? place : CtCheckRecordHeader(start + offset, size - offset);
}

// The container needs at least its 4-byte head holding the first record's offset. An index answers
// directly for the records it holds.
const uint8_t* CtArchive::FindRecord(int32_t index) const {
    if (!start || size < 4 || index < 0 || (entries && index >= entries->count))
        return nullptr;
    if (entries && index < entries->held)
        return start + entries->OffsetOf(index);
    // Without an index, or past the records it holds (more than kMaxEntries).
    CtRecordWalk walk(start, size);
    // Count() is the number of sound records seen so far, so entry k is reached when it becomes k
    // + 1.
    while (walk.Next() == kRecordSound)
        if (walk.Count() == index + 1)
            return walk.Header();
    return nullptr;
}

int CtWalkRecords(const uint8_t* start, int32_t size, CtRecordVisit visit, void* object, int32_t* count,
                  CtStatus* stop) {
    CtRecordWalk walk(start, size);
    CtStatus why;
    while ((why = walk.Next()) == kRecordSound)
        if (visit)
            visit(object, walk.Count() - 1, static_cast<int32_t>(walk.Offset()));
    if (count)
        *count = walk.Count();
    if (stop)
        *stop = why;
    // Only the container's end or a zero-size stop counts as sound; any other stop gives 0, though
    // count is still set.
    return why == kRecordContainerEnd || why == kRecordZeroSize;
}

// An attached index already holds the walk's count, stop and verdict, so nothing is reread.
int CtArchive::WalkToEnd(int32_t* count, CtStatus* stop) const {
    if (entries) {
        if (count)
            *count = entries->count;
        if (stop)
            *stop = entries->stop;
        return entries->sound;
    }
    return CtWalkRecords(start, size, nullptr, nullptr, count, stop);
}

// Resets outcome first, so an entry that is not found reports kStatusDataNotRead.
int CtArchive::ReadEntry(int32_t index, CtEntryRead* read) const {
    read->outcome = CtDataOutcome{};
    const uint8_t* record = FindRecord(index);
    if (!record)
        return 0;
    CtArchiveEntry entry(record);
    // -1 means the index has no answer for this entry, so the checkword is summed afresh.
    int holds = entries ? entries->CheckwordHolds(index) : -1;
    if (holds < 0)
        holds = entry.Checkword() == static_cast<uint32_t>(entry.StoredCheckword());
    if (!holds) {
        read->outcome.status = kStatusBadCheckword;
        return 0;
    }
    if (read->name)
        entry.ReadName(read->name, read->nameCapacity);
    if (read->info)
        entry.ReadInfo(read->info, read->infoCapacity);
    // The sink wins when both a sink and a data buffer are given; with neither, the data is not
    // read.
    if (read->sink)
        entry.StreamData(read->sink, read->object, &read->outcome, read->pieceBytes);
    else if (read->data)
        entry.ReadData(read->data, read->dataCapacity, &read->outcome);
    // Set whenever the checkword held, even when the data was not read or not restored.
    read->dataSize = entry.DataSize();
    return 1;
}

int CtArchive::GetEntry(int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer, int infoCapacity,
                        uint8_t* dataBuffer, int32_t* dataSize) const {
    CtEntryRead read;
    read.name = nameBuffer;
    read.nameCapacity = nameCapacity;
    read.info = infoBuffer;
    read.infoCapacity = infoCapacity;
    // *dataSize is both the buffer's capacity going in and the entry's data size coming out; on 0
    // it is left as it was.
    if (dataSize) {
        read.data = dataBuffer;
        read.dataCapacity = *dataSize;
    }
    if (!ReadEntry(index, &read))
        return 0;
    if (dataSize)
        *dataSize = read.dataSize;
    return 1;
}
