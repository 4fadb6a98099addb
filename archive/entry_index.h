// Where every record of a payload lies, found by one walk, and whether the
// records' checkwords hold, each summed once. A CtArchive that carries an index
// finds entry k without walking from record 0 and reads it without summing
// again, so going through all entries costs time linear in their number.
// The payload must not change while its index is used (the launcher's lives
// in read-only image memory for the whole run).
#pragma once
#include "archive/archive.h"
#include "support/mem.h"

#include <cstdint>

class CtEntryIndex {
  public:
    // Records held at most (4 bytes each). A payload with more records stays
    // readable: the records behind are found by the walk from record 0, and
    // their checkwords are summed when they are read.
    static constexpr int32_t kMaxEntries = 1 << 20;

    // Walks the container of archive once (as CtArchive::WalkToEnd does);
    // when the walk ends soundly, sums the checkword of every record held.
    explicit CtEntryIndex(const CtArchive& archive, int32_t maxEntries = kMaxEntries);
    CtEntryIndex(const CtEntryIndex&) = delete;
    CtEntryIndex& operator=(const CtEntryIndex&) = delete;

    // 1 when the index was made over this very container.
    int Covers(const uint8_t* containerStart, int32_t containerSize) const {
        return containerStart == start && containerSize == size;
    }
    // Offset of record k (0 <= k < held) from the container's first byte.
    int32_t OffsetOf(int32_t k) const { return reinterpret_cast<const int32_t*>(offsets_.data)[k]; }
    // 1 when record k's checkword holds, -1 when the index does not know:
    // it is not held, the walk did not end soundly, or some record's
    // checkword does not hold (a payload the launcher refuses whole; each
    // record is then summed when it is read).
    int CheckwordHolds(int32_t k) const { return allHold_ && k >= 0 && k < held ? 1 : -1; }

    const uint8_t* start;
    int32_t size;
    int32_t count = 0; // records the walk reached
    int32_t held = 0;  // of them, those the index holds: all but past the limit or without memory
    int sound = 0;     // what CtArchive::WalkToEnd answers
    CtStatus stop = kRecordOffsetOutside;

  private:
    static void Visit(void* index, int32_t k, int32_t offset);

    int32_t limit_;
    int allHold_ = 0; // every record held was summed and its checkword holds
    CtMem offsets_;   // an int32_t per record
};
