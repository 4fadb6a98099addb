#include "archive/entry_index.h"

namespace {

// Records of the first block; the blocks double from there.
constexpr int32_t kFirstRoom = 256;

} // namespace

CtEntryIndex::CtEntryIndex(const CtArchive& archive, int32_t maxEntries)
    : start(archive.start), size(archive.size), limit_(maxEntries < 0 ? 0 : maxEntries), offsets_(0) {
    sound = CtWalkRecords(start, size, Visit, this, &count, &stop);
    allHold_ = sound;
    for (int32_t k = 0; allHold_ && k < held; ++k) {
        CtArchiveEntry entry(start + OffsetOf(k));
        allHold_ = entry.Checkword() == static_cast<uint32_t>(entry.StoredCheckword());
    }
}

void CtEntryIndex::Visit(void* object, int32_t k, int32_t offset) {
    CtEntryIndex* index = static_cast<CtEntryIndex*>(object);
    // Once a record is not held, none behind it is: held stays a prefix.
    if (k != index->held || k >= index->limit_)
        return;
    CtMem& block = index->offsets_;
    if (k * static_cast<int32_t>(sizeof(int32_t)) >= block.size) {
        int32_t room = k < kFirstRoom ? kFirstRoom : 2 * k;
        if (room > index->limit_)
            room = index->limit_;
        if (!block.Allocate(room * static_cast<int32_t>(sizeof(int32_t))))
            return;
    }
    reinterpret_cast<int32_t*>(block.data)[k] = offset;
    ++index->held;
}
