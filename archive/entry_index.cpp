#include "archive/entry_index.h"

namespace {

enum Verdict : uint8_t { kNotSummed = 0, kHolds = 1, kFails = 2 };

// Records of the first block; the blocks double from there.
constexpr int32_t kFirstRoom = 256;

} // namespace

CtEntryIndex::CtEntryIndex(const CtArchive& archive, int32_t maxEntries)
    : start(archive.start), size(archive.size), limit_(maxEntries < 0 ? 0 : maxEntries), offsets_(0), verdicts_(0) {
    sound = CtWalkRecords(start, size, Visit, this, &count, &stop);
    if (!sound)
        return;
    uint8_t* verdicts = verdicts_.data;
    for (int32_t k = 0; k < held; ++k) {
        CtArchiveEntry entry(start + OffsetOf(k));
        verdicts[k] = entry.Checkword() == static_cast<uint32_t>(entry.StoredCheckword()) ? kHolds : kFails;
    }
}

int CtEntryIndex::Grow(int32_t maxEntries) {
    const int32_t room = offsets_.data ? offsets_.size / static_cast<int32_t>(sizeof(int32_t)) : 0;
    if (held < room && held < verdicts_.size)
        return 1;
    if (held >= maxEntries)
        return 0;
    int32_t want = room < kFirstRoom ? kFirstRoom : room * 2;
    if (want > maxEntries)
        want = maxEntries;
    // Both blocks are resized as a pair; one that fails leaves the other larger, which is harmless.
    return offsets_.Allocate(want * static_cast<int32_t>(sizeof(int32_t))) && verdicts_.Allocate(want);
}

void CtEntryIndex::Visit(void* object, int32_t k, int32_t offset) {
    CtEntryIndex* index = static_cast<CtEntryIndex*>(object);
    // Once a record is not held, none behind it is: held stays a prefix.
    if (k != index->held || !index->Grow(index->limit_))
        return;
    reinterpret_cast<int32_t*>(index->offsets_.data)[index->held] = offset;
    index->verdicts_.data[index->held] = kNotSummed;
    ++index->held;
}

int CtEntryIndex::CheckwordHolds(int32_t k) const {
    if (k < 0 || k >= held)
        return -1;
    switch (verdicts_.data[k]) {
    case kHolds:
        return 1;
    case kFails:
        return 0;
    default:
        return -1;
    }
}
