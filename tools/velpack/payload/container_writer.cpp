#include "tools/velpack/payload/container_writer.h"

#include "archive/archive.h"
#include "archive/failure_text.h"
#include "archive/format.h"
#include "tools/encoder/block_stream.h"
#include "tools/encoder/ordered_pool.h"
#include "tools/encoder/work_pool.h"
#include "tools/velpack/payload/encode.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/payload/setup_parts.h"

#include <algorithm>
#include <memory>
#include <new>

namespace velpack {
namespace {

using namespace vel_format;

void PutInt(uint8_t* at, uint32_t value) {
    CtWriteInt32(at, static_cast<int32_t>(value));
}

// One record ready for writing: its header and texts, then its stored
// bytes (the data itself or a stream).
struct Record {
    Bytes head;
    Bytes owned;
    const Bytes* body = nullptr;
};

void StoreEntry(const Bytes& data, const PackOptions& options, int32_t* method, Bytes* stored, bool* useData) {
    if (!options.store && EncodeEntryData(data, options.level, stored)) {
        *method = options.invert ? kMethodCompressedInverted : kMethodCompressed;
        *useData = false;
        return;
    }
    *method = options.invert ? kMethodInverted : kMethodPlain;
    *useData = !options.invert;
    if (options.invert) {
        stored->resize(data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            (*stored)[i] = static_cast<uint8_t>(~data[i]);
        }
    }
}

// The header and texts of a record whose stored data has storedSize bytes
// (checkword 0); false when it does not fit the format's 32-bit sizes.
bool MakeHead(const PackEntry& entry, int32_t method, uint64_t storedSize, uint64_t dataSize, Bytes* head,
              std::string* error) {
    const int64_t kLimit = INT32_MAX;
    if (dataSize > static_cast<uint64_t>(kLimit)) {
        *error = entry.source + ": file is 2 GiB or larger";
        return false;
    }
    std::string info = MakeInfoText(entry.fileTime);
    const uint64_t size = kRecordHeaderSize + entry.name.size() + info.size() + storedSize;
    if (size > static_cast<uint64_t>(kLimit)) {
        *error = entry.source + ": entry does not fit in a payload (2 GiB at most)";
        return false;
    }
    head->assign(kRecordHeaderSize, 0);
    PutInt(&(*head)[kRecordSizeOffset], static_cast<uint32_t>(size));
    PutInt(&(*head)[kRecordMethodOffset], static_cast<uint32_t>(method));
    PutInt(&(*head)[kRecordNameLengthOffset], static_cast<uint32_t>(entry.name.size()));
    PutInt(&(*head)[kRecordInfoLengthOffset], static_cast<uint32_t>(info.size()));
    PutInt(&(*head)[kRecordDataSizeOffset], static_cast<uint32_t>(dataSize));
    uint8_t flip = (method & kMethodInvertBit) != 0 ? 0xFF : 0x00;
    for (char c : entry.name + info) {
        head->push_back(static_cast<uint8_t>(c) ^ flip);
    }
    return true;
}

// The checkword of a record from its head and the sum of its stored bytes.
void SetCheckword(Bytes* head, uint32_t bodySum) {
    const int32_t texts = static_cast<int32_t>(head->size() - kRecordHeaderSize);
    const uint32_t sum = CtCheckwordSumAt(head->data() + kRecordHeaderSize, texts, 0) + bodySum;
    PutInt(&(*head)[kRecordCheckwordOffset],
           CtRecordCheckwordOfSum(head->data(), CtReadInt32(&(*head)[kRecordSizeOffset]), sum));
}

// The record of one entry; false when it does not fit the format's 32-bit
// sizes.
bool MakeRecord(const PackEntry& entry, const Bytes& data, const PackOptions& options, Record* out,
                std::string* error) {
    int32_t method = kMethodPlain;
    bool useData = true;
    if (data.size() > static_cast<size_t>(INT32_MAX)) {
        *error = entry.source + ": file is 2 GiB or larger";
        return false;
    }
    StoreEntry(data, options, &method, &out->owned, &useData);
    out->body = useData ? &data : &out->owned;
    if (!MakeHead(entry, method, out->body->size(), data.size(), &out->head, error)) {
        return false;
    }
    // The checkword adds up the texts and the stored bytes where they will
    // lie, so the body is never copied.
    const auto texts = static_cast<int32_t>(out->head.size() - kRecordHeaderSize);
    SetCheckword(&out->head, CtCheckwordSumAt(out->body->data(), static_cast<int32_t>(out->body->size()), texts));
    return true;
}

// The container's bytes on their way to io.write: small records gathered
// into one write instead of two each (each a system call when writing to a
// file), larger pieces passed on as they are.
class GatheredWrites {
  public:
    explicit GatheredWrites(const ContainerIo& io) : io_(io) {}

    bool Put(const uint8_t* bytes, size_t size, std::string* error) {
        if (pending_.size() + size > kGather && !Flush(error)) {
            return false;
        }
        if (size >= kGather) {
            return io_.write(bytes, size, error);
        }
        pending_.insert(pending_.end(), bytes, bytes + size);
        return true;
    }

    // Before bytes written earlier are patched, and at the end.
    bool Flush(std::string* error) {
        if (pending_.empty()) {
            return true;
        }
        const bool ok = io_.write(pending_.data(), pending_.size(), error);
        pending_.clear();
        return ok;
    }

  private:
    static constexpr size_t kGather = 256u << 10;
    const ContainerIo& io_;
    Bytes pending_;
};

// The writing thread waits for up to this many entries, and this much of
// their data, at a time: little enough that the workers never wait for the
// run, and that its records take little memory.
constexpr size_t kRunEntries = 32;
constexpr uint64_t kRunBytes = 1u << 20;

// A large entry: planned by a worker (the readings that count), written by
// the writing thread as it is read once more, the checkword set last.
struct LargeEntry {
    std::unique_ptr<vel_encode::BlockEncoder> encoder; // null when stored
    vel_encode::ReadPass read;
    std::string readError; // why a reading failed
};

// Writes a large entry's record at offset `at` of the container.
bool WriteLarge(const PackEntry& entry, LargeEntry& large, const PackOptions& options, const ContainerIo& io,
                GatheredWrites& out, int64_t at, int64_t* total, std::string* error) {
    const bool compressed = large.encoder && large.encoder->StreamSize() != 0;
    const int32_t method = compressed ? (options.invert ? kMethodCompressedInverted : kMethodCompressed)
                                      : (options.invert ? kMethodInverted : kMethodPlain);
    const uint64_t stored = compressed ? large.encoder->StreamSize() : entry.size;
    Bytes head;
    if (!MakeHead(entry, method, stored, entry.size, &head, error)) {
        return false;
    }
    if ((*total += static_cast<int64_t>(head.size() + stored)) > INT32_MAX) {
        *error = entry.source + ": the payload would reach 2 GiB";
        return false;
    }
    if (!out.Put(head.data(), head.size(), error)) {
        return false;
    }
    // The stored bytes are summed for the checkword as they go out.
    const auto texts = static_cast<int32_t>(head.size() - kRecordHeaderSize);
    uint64_t done = 0;
    uint32_t sum = 0;
    std::string problem;
    Bytes inverted;
    auto put = [&](const uint8_t* bytes, size_t n) {
        if (done + n > stored) {
            return false;
        }
        sum += CtCheckwordSumAt(bytes, static_cast<int32_t>(n), static_cast<int32_t>(texts + done));
        done += n;
        return out.Put(bytes, n, &problem);
    };
    bool ok = false;
    if (compressed) {
        ok = large.encoder->Emit(large.read, put);
    } else {
        ok = large.read([&](const uint8_t* bytes, size_t n) {
            if (!options.invert) {
                return put(bytes, n);
            }
            inverted.resize(n);
            for (size_t i = 0; i < n; ++i) {
                inverted[i] = static_cast<uint8_t>(~bytes[i]);
            }
            return put(inverted.data(), n);
        });
    }
    if (!ok || done != stored) {
        *error = !problem.empty()           ? problem
                 : !large.readError.empty() ? large.readError
                                            : entry.source + ": changed while being packed";
        return false;
    }
    SetCheckword(&head, sum);
    return out.Flush(error) &&
           io.patch(static_cast<uint64_t>(at) + kRecordCheckwordOffset, &head[kRecordCheckwordOffset], 4, error);
}

} // namespace

bool WriteContainer(const std::vector<PackEntry>& entries, const PackOptions& options, const ContainerIo& io,
                    uint64_t* written, std::string* error) {
    for (const PackEntry& e : entries) {
        if (e.name.size() > static_cast<size_t>(kEntryNameMaxBytes)) {
            *error = e.source + ": " + CtStatusText(kNameTooLong);
            return false;
        }
    }
    GatheredWrites out(io);
    uint8_t head[kContainerHeadSize] = {};
    PutInt(head, kContainerHeadSize);
    if (!out.Put(head, sizeof head, error)) {
        return false;
    }
    int64_t total = kContainerHeadSize;

    // Workers make the records in payload order and this thread writes each
    // in its turn, so a record's memory serves the next ones; the data of the
    // entries from the one being written up to the one a worker starts stays
    // within kAheadBytesPerThread for each worker. Entries above
    // options.blocksFrom are read and encoded a block at a time, hold no data
    // while they wait for their turn and are written on their own. A
    // description is read whole: its "Install=" value is judged on the whole
    // text.
    struct Slot {
        Record record;
        Bytes data;
        bool large = false;
        LargeEntry blocks;
        bool failed = false;
        std::string error;
    };
    std::vector<Slot> slots(entries.size());
    std::vector<vel_encode::OrderedItem> items(entries.size());
    uint64_t largest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t size = io.load ? entries[i].size : entries[i].data.size();
        slots[i].large =
            size > options.blocksFrom && (!io.load || io.readPieces) && !IsDescriptionName(entries[i].name);
        items[i].weight = slots[i].large ? 0 : size;
        items[i].alone = slots[i].large;
        largest = std::max(largest, items[i].weight);
    }
    const unsigned threads = vel_encode::WorkerThreads(static_cast<unsigned>(std::max(options.threads, 0)));
    // One place per worker, taken by a small entry's encoding and by each
    // block that a large entry's readings parse (on its worker, on the
    // writing thread and on their helpers): a large entry's blocks keep
    // every worker busy, yet no more work runs at once than there are
    // workers.
    vel_encode::WorkSlots places(threads);
    // One large entry's reading at a time: each keeps every worker busy, and
    // the blocks that several held at once would pass the memory allowed.
    vel_encode::WorkSlots readings(1);
    vel_encode::OrderedLimits limits;
    limits.ahead = kAheadBytesPerThread * threads;
    limits.runItems = kRunEntries;
    limits.runWeight = kRunBytes;
    // A large entry's readings, and the plan of its stream.
    auto planLarge = [&](size_t i, LargeEntry* large, std::string* problem) {
        const PackEntry& entry = entries[i];
        const size_t block = std::max<size_t>(options.blockBytes, 256);
        std::string* readError = &large->readError;
        if (io.load) {
            large->read = [&io, i, block, readError](const vel_encode::TakeBytes& take) {
                return io.readPieces(i, block, take, readError);
            };
        } else {
            const Bytes* data = &entry.data;
            large->read = [data, block](const vel_encode::TakeBytes& take) {
                for (size_t at = 0; at < data->size(); at += block) {
                    if (!take(data->data() + at, std::min(block, data->size() - at))) {
                        return false;
                    }
                }
                return true;
            };
        }
        const uint64_t size = io.load ? entry.size : entry.data.size();
        if (options.store || size > static_cast<uint64_t>(INT32_MAX)) {
            return true; // stored, or refused by the writing thread
        }
        try {
            large->encoder =
                std::make_unique<vel_encode::BlockEncoder>(size, vel_encode::LevelOptions(options.level), block);
            large->encoder->Share(threads, &places, &readings);
            if (large->encoder->Plan(large->read)) {
                return true;
            }
            *problem = !large->readError.empty() ? large->readError : entry.source + ": changed while being read";
        } catch (const std::bad_alloc&) {
            *problem = entry.source + ": not enough memory to pack it";
        }
        large->encoder.reset();
        return false;
    };
    auto make = [&](size_t i) {
        bool ok = true;
        Slot& slot = slots[i];
        std::string problem;
        // Each worker reads into the same block again, one for the largest
        // entry from the start: memory the system hands out fresh costs more
        // to touch than reading into it, and growing blocks would leave a
        // trail of smaller ones behind.
        thread_local Bytes buffer;
        if (slot.large) {
            ok = planLarge(i, &slot.blocks, &problem);
        } else
            try {
                vel_encode::SlotHeld place(&places);
                if (io.load && buffer.capacity() <= largest && largest < INT32_MAX) {
                    Bytes().swap(buffer);
                    try {
                        buffer.reserve(static_cast<size_t>(largest) + 1);
                    } catch (const std::bad_alloc&) {
                        // Only a head start: the block then grows with the files.
                    }
                }
                if (io.load) {
                    ok = io.load(i, &buffer, &problem);
                }
                const Bytes& data = io.load ? buffer : entries[i].data;
                if (ok) {
                    ok = MakeRecord(entries[i], data, options, &slot.record, &problem);
                }
                if (ok && slot.record.body == &buffer) {
                    // Stored as it is, and written from the slot; the worker keeps
                    // its block unless the entry fills most of it.
                    if (buffer.size() < buffer.capacity() / 2) {
                        slot.data.assign(buffer.begin(), buffer.end());
                    } else {
                        slot.data = std::move(buffer);
                        buffer = Bytes();
                    }
                    slot.record.body = &slot.data;
                }
            } catch (const std::bad_alloc&) {
                // A worker thread may not throw; the packing stops with the reason.
                ok = false;
                Bytes().swap(buffer);
                slot.record = Record();
                problem = entries[i].source + ": not enough memory to pack it";
            }
        if (ok && options.onStored && !slot.large) {
            options.onStored(i);
        }
        slot.failed = !ok;
        slot.error = problem;
    };
    auto take = [&](size_t i) {
        Slot& slot = slots[i];
        const Record& r = slot.record;
        bool ok = true;
        if (slot.failed) {
            *error = slot.error;
            ok = false;
        } else if (slot.large) {
            ok = WriteLarge(entries[i], slot.blocks, options, io, out, total, &total, error);
            if (ok && options.onStored) {
                options.onStored(i);
            }
        } else if ((total += static_cast<int64_t>(r.head.size() + r.body->size())) > INT32_MAX) {
            *error = entries[i].source + ": the payload would reach 2 GiB";
            ok = false;
        } else {
            ok = out.Put(r.head.data(), r.head.size(), error) && out.Put(r.body->data(), r.body->size(), error);
        }
        slot = Slot();
        return ok;
    };
    bool ok = vel_encode::RunOrdered(items, threads, limits, make, take);
    ok = ok && out.Flush(error);
    *written = static_cast<uint64_t>(total);
    return ok;
}

bool BuildContainer(const std::vector<PackEntry>& entries, const PackOptions& options, Bytes* container,
                    std::string* error) {
    MemoryOutput out;
    ContainerIo io;
    io.write = [&](const uint8_t* bytes, size_t size, std::string*) { return out.Write(bytes, size); };
    io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* e) {
        return out.WriteAt(at, bytes, size, e);
    };
    uint64_t written = 0;
    if (!WriteContainer(entries, options, io, &written, error)) {
        return false;
    }
    *container = std::move(out.bytes);
    return true;
}

} // namespace velpack
