// Any bytes as a payload container: the whole walk agrees with the walk to one
// entry, and every entry that the walk reaches is read with its name, info
// text and data at several capacities, and restored piece by piece into the
// same bytes as into one buffer. An archive that carries an index of its
// entries (holding all, or only the first few) gives the same answers. Every
// name goes through the name rule, the names of the whole payload through the
// repeat finder.
#include "archive/archive.h"
#include "archive/entry_index.h"
#include "archive/entry_name.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int Append(void* object, const uint8_t* bytes, int32_t length) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(object);
    out->insert(out->end(), bytes, bytes + length);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exact copy, so that any read past the container is caught.
    std::vector<uint8_t> container(data, data + size);
    CtArchive archive(container.empty() ? nullptr : container.data(), static_cast<int32_t>(size));
    int32_t count = -1;
    const int sound = archive.WalkToEnd(&count);
    // Every record the whole walk counts is one that GetEntry's walk reaches.
    if (count < 0 || (count > 0 && !archive.FindRecord(count - 1)) || (sound && archive.FindRecord(count)))
        __builtin_trap();
    // The name rule over each name exactly as stored, with its true length.
    const int32_t named = count < 4096 ? count : 4096;
    CtNameKeys keys(named);
    const uint8_t* record = named > 0 ? archive.FindRecord(0) : nullptr;
    for (int32_t index = 0; index < named; ++index) {
        const CtArchiveEntry entry(record);
        record += entry.RecordSize();
        std::vector<char> name(static_cast<size_t>(entry.NameLength()) + 1, 0);
        entry.ReadName(name.data(), static_cast<int>(name.size()));
        const CtStatus check = CtCheckEntryName(name.data(), entry.NameLength());
        if (check == kNameRepeated || (check == kNameSound && entry.NameLength() > vel_format::kEntryNameMaxBytes))
            __builtin_trap();
        keys.Set(index, name.data(), entry.NameLength());
    }
    std::vector<int32_t> sameAs(static_cast<size_t>(named) + 1);
    int32_t firstRepeat = -1;
    const int32_t repeats = keys.FindRepeats(sameAs.data(), &firstRepeat);
    if (repeats < 0 || (named > 0 && repeats >= named) || (repeats > 0) != (firstRepeat >= 0))
        __builtin_trap();
    CtEntryIndex entryIndex(archive, size % 2 ? CtEntryIndex::kMaxEntries : static_cast<int32_t>(size % 7));
    CtArchive indexed(archive.start, archive.size);
    indexed.entries = &entryIndex;
    int32_t indexedCount = -1;
    if (indexed.WalkToEnd(&indexedCount) != sound || indexedCount != count)
        __builtin_trap();
    for (int32_t k = -1; k <= count; ++k) {
        char name[64];
        char other[64];
        int32_t dataSize = 0;
        int32_t otherSize = 0;
        if (indexed.FindRecord(k) != archive.FindRecord(k) ||
            indexed.GetEntry(k, name, sizeof name, nullptr, 0, nullptr, &dataSize) !=
                archive.GetEntry(k, other, sizeof other, nullptr, 0, nullptr, &otherSize) ||
            dataSize != otherSize)
            __builtin_trap();
    }
    for (int32_t index = -1; index < 64; ++index) {
        char name[64];
        char info[128];
        int32_t dataSize = 0;
        if (!archive.GetEntry(index, name, sizeof name, info, sizeof info, nullptr, &dataSize)) {
            if (index >= 0)
                break;
            continue;
        }
        char tiny[1];
        archive.GetEntry(index, tiny, 1, tiny, 0, nullptr, nullptr);
        if (dataSize < 0 || dataSize > (1 << 20))
            continue;
        // The data size, one below it, and more: each buffer holds exactly
        // the capacity plus the terminator that methods 0 and 1 write.
        const int32_t capacities[] = {dataSize, dataSize - 1, dataSize + 7, 0};
        for (int32_t capacity : capacities) {
            if (capacity < 0)
                continue;
            std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 1, 0);
            CtEntryRead whole;
            whole.data = buffer.data();
            whole.dataCapacity = capacity;
            archive.ReadEntry(index, &whole);
            const CtDataOutcome& outcome = whole.outcome;
            if (capacity != dataSize)
                continue;
            std::vector<uint8_t> pieces;
            CtEntryRead stream;
            stream.sink = Append;
            stream.object = &pieces;
            stream.pieceBytes = 1 + static_cast<int32_t>(size % 300);
            const CtDataOutcome& streamed = stream.outcome;
            if (!archive.ReadEntry(index, &stream) || streamed.status != outcome.status ||
                streamed.Restored() != outcome.Restored() || pieces.size() != static_cast<size_t>(streamed.produced))
                __builtin_trap();
            if (outcome.status == kStatusSound &&
                (streamed.produced != outcome.produced ||
                 (outcome.produced > 0 && std::memcmp(pieces.data(), buffer.data(), size_t(outcome.produced)) != 0)))
                __builtin_trap();
        }
    }
    return 0;
}
