/*
 * Walks a container's records, taking bytes in place from memory or copying them through a reader
 * callback. Next reads the 4-byte head once for the first offset, then checks each record's place
 * and header before stepping on by its record size. At an end marker, CheckPadding must find only
 * zeros from there to the end. Every stop is kept in stopped, so later calls return it again.
 */
#include "archive/record_walk.h"

#include "archive/archive.h"

using namespace vel_format;

namespace {

// Zero padding is read in pieces of this size through a reader.
constexpr int32_t kPaddingPiece = 4096;
// In memory they are looked at in place, in pieces whose length fits.
constexpr int32_t kInPlaceMost = 0x40000000;

} // namespace

CtRecordWalk::CtRecordWalk(const uint8_t* containerStart, int64_t containerSize)
    : start(containerStart), size(containerSize) {
    if (!start)
        stopped = kRecordOffsetOutside;
}

CtRecordWalk::CtRecordWalk(CtContainerRead reader, void* readerObject, int64_t containerSize)
    : read(reader), object(readerObject), size(containerSize) {}

const uint8_t* CtRecordWalk::Read(int64_t at, int32_t length, uint8_t* buffer) {
    return start ? start + at : read(object, at, length, buffer);
}

CtStatus CtRecordWalk::Stop(CtStatus why) {
    // Returns why, so callers can write return Stop(x) and record the stop in one step.
    return stopped = why;
}

CtStatus CtRecordWalk::CheckPadding() {
    uint8_t piece[kPaddingPiece];
    for (int64_t at = offset; at < size;) {
        const int64_t left = size - at;
        // Reader pieces are capped by the stack buffer. For example, 10000 bytes left are read as
        // 4096, 4096 and 1808.
        const int64_t most = start ? kInPlaceMost : kPaddingPiece;
        const int32_t length = static_cast<int32_t>(left < most ? left : most);
        const uint8_t* bytes = Read(at, length, piece);
        if (!bytes)
            return kRecordUnreadable;
        for (int32_t i = 0; i < length; ++i)
            if (bytes[i] != 0)
                return kRecordDirtyPadding;
        at += length;
    }
    return kStatusSound;
}

CtStatus CtRecordWalk::Next() {
    if (stopped != kStatusSound)
        return stopped;
    // Cleared first, so Header() is null when this call reads no header.
    header = nullptr;
    if (!started) {
        started = true;
        uint8_t head[4];
        const uint8_t* at = size >= 4 ? Read(0, 4, head) : nullptr;
        // Below 4 bytes no read is tried, so the stop is kRecordOffsetOutside rather than
        // kRecordUnreadable.
        if (!at)
            return Stop(size >= 4 ? kRecordUnreadable : kRecordOffsetOutside);
        next = CtFirstRecordOffset(at);
    }
    offset = next;
    CtStatus check = CtCheckRecordPlace(size, offset);
    if (check == kStatusSound) {
        header = Read(offset, kRecordHeaderSize, headerCopy);
        check = header ? CtCheckRecordHeader(header, size - offset) : kRecordUnreadable;
    }
    // Either end holds only zeros behind it.
    if (check == kRecordContainerEnd || check == kRecordZeroSize) {
        const CtStatus padding = CheckPadding();
        return Stop(padding == kStatusSound ? check : padding);
    }
    if (check != kStatusSound)
        return Stop(check);
    // next is computed only after the header passed its checks, and it is read at the next call.
    next = offset + CtArchiveEntry(header).RecordSize();
    ++count;
    return kRecordSound;
}
