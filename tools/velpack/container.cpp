#include "tools/velpack/container.h"

#include "archive/archive.h"
#include "archive/failure_text.h"
#include "archive/decompress.h"
#include "archive/format.h"
#include "archive/info_time.h"
#include "support/text.h"
#include "tools/velpack/encode.h"
#include "tools/velpack/names.h"
#include "tools/encoder/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace velpack {
namespace {

using namespace vel_format;

void PutInt(uint8_t* at, uint32_t value) {
    CtWriteInt32(at, static_cast<int32_t>(value));
}

std::string ReadText(const uint8_t* bytes, int32_t length, bool inverted, int capacity) {
    int32_t count = std::min(length, static_cast<int32_t>(capacity - 1));
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(count, 0)));
    if (inverted) {
        for (char& c : out) {
            c = static_cast<char>(~c);
        }
    }
    return out;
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

// The record of one entry; false when it does not fit the format's 32-bit
// sizes.
bool MakeRecord(const PackEntry& entry, const Bytes& data, const PackOptions& options, Record* out,
                std::string* error) {
    const int64_t kLimit = INT32_MAX;
    if (static_cast<int64_t>(data.size()) > kLimit) {
        *error = entry.source + ": file is 2 GiB or larger";
        return false;
    }
    int32_t method = kMethodPlain;
    bool useData = true;
    StoreEntry(data, options, &method, &out->owned, &useData);
    out->body = useData ? &data : &out->owned;
    std::string info = MakeInfoText(entry.fileTime);
    int64_t size = kRecordHeaderSize + static_cast<int64_t>(entry.name.size() + info.size() + out->body->size());
    if (size > kLimit) {
        *error = entry.source + ": entry does not fit in a payload (2 GiB at most)";
        return false;
    }
    Bytes& head = out->head;
    head.assign(kRecordHeaderSize, 0);
    PutInt(&head[kRecordSizeOffset], static_cast<uint32_t>(size));
    PutInt(&head[kRecordMethodOffset], static_cast<uint32_t>(method));
    PutInt(&head[kRecordNameLengthOffset], static_cast<uint32_t>(entry.name.size()));
    PutInt(&head[kRecordInfoLengthOffset], static_cast<uint32_t>(info.size()));
    PutInt(&head[kRecordDataSizeOffset], static_cast<uint32_t>(data.size()));
    uint8_t flip = (method & kMethodInvertBit) != 0 ? 0xFF : 0x00;
    for (char c : entry.name + info) {
        head.push_back(static_cast<uint8_t>(c) ^ flip);
    }
    // The checkword adds up the texts here and the stored bytes where they
    // will lie, so the body is never copied.
    auto texts = static_cast<int32_t>(head.size() - kRecordHeaderSize);
    uint32_t sum = CtCheckwordSumAt(head.data() + kRecordHeaderSize, texts, 0) +
                   CtCheckwordSumAt(out->body->data(), static_cast<int32_t>(out->body->size()), texts);
    PutInt(&head[kRecordCheckwordOffset], CtRecordCheckwordOfSum(head.data(), static_cast<int32_t>(size), sum));
    return true;
}

} // namespace

std::string MakeInfoText(uint64_t fileTime) {
    // The launcher finds the keys only behind a line break, so the first line
    // carries a marker.
    char keys[kInfoTextCapacity];
    WriteInfoTime(fileTime, keys, sizeof keys);
    return std::string("VELPACK") + keys;
}

uint32_t RecordCheckword(const uint8_t* record, int32_t size) {
    return CtRecordCheckword(record, size);
}

bool WriteContainer(const std::vector<PackEntry>& entries, const PackOptions& options, const ContainerIo& io,
                    uint64_t* written, std::string* error) {
    for (const PackEntry& e : entries) {
        if (e.name.size() > static_cast<size_t>(kEntryNameMaxBytes)) {
            *error = e.source + ": " + CtNameCheckText(kNameTooLong);
            return false;
        }
    }
    uint8_t head[kContainerHeadSize] = {};
    PutInt(head, kContainerHeadSize);
    if (!io.write(head, sizeof head, error)) {
        return false;
    }
    int64_t total = kContainerHeadSize;

    // Workers make the records in payload order and this thread writes each
    // as soon as it is its turn, so a record's memory serves the next ones.
    // A worker starts an entry only while the data of the entries from the
    // one being waited for up to it stays within kAheadBytesPerThread (the
    // one being waited for always starts): one slow entry never lets the
    // rest of the payload pile up behind it.
    struct Slot {
        Record record;
        Bytes data;
        bool done = false;
        bool failed = false;
        std::string error;
    };
    std::vector<Slot> slots(entries.size());
    std::vector<uint64_t> before(entries.size() + 1, 0); // data of the entries before i
    uint64_t largest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t size = io.load ? entries[i].size : entries[i].data.size();
        before[i + 1] = before[i] + size;
        largest = std::max(largest, size);
    }
    const unsigned threads = vel_pack::WorkerThreads(static_cast<unsigned>(std::max(options.threads, 0)));
    const uint64_t ahead = kAheadBytesPerThread * threads;
    std::mutex mutex;
    std::condition_variable ready; // a record done, or the stop
    std::condition_variable moved; // a record written, or the stop
    size_t turn = 0;               // the entry being waited for
    bool stop = false;
    auto work = [&](size_t i) {
        bool ok = true;
        {
            std::unique_lock<std::mutex> lock(mutex);
            moved.wait(lock, [&]() { return stop || i == turn || before[i + 1] - before[turn] <= ahead; });
            ok = !stop;
        }
        Slot& slot = slots[i];
        std::string problem;
        // Each worker reads into the same block again, one for the largest
        // entry from the start: memory the system hands out fresh costs more
        // to touch than reading into it, and growing blocks would leave a
        // trail of smaller ones behind.
        thread_local Bytes buffer;
        try {
            if (ok && io.load && buffer.capacity() <= largest && largest < INT32_MAX) {
                Bytes().swap(buffer);
                try {
                    buffer.reserve(static_cast<size_t>(largest) + 1);
                } catch (const std::bad_alloc&) {
                    // Only a head start: the block then grows with the files.
                }
            }
            if (ok && io.load) {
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
        if (ok && options.onStored) {
            options.onStored(i);
        }
        std::lock_guard<std::mutex> lock(mutex);
        slot.done = true;
        slot.failed = !ok;
        slot.error = problem;
        ready.notify_all();
    };
    std::thread pool([&]() { vel_pack::RunInIndexOrder(entries.size(), threads, work); });

    bool ok = true;
    for (size_t i = 0; i < entries.size() && ok; ++i) {
        Slot& slot = slots[i];
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&]() { return slot.done; });
        }
        const Record& r = slot.record;
        if (slot.failed) {
            *error = slot.error;
            ok = false;
        } else if ((total += static_cast<int64_t>(r.head.size() + r.body->size())) > INT32_MAX) {
            *error = entries[i].source + ": the payload would reach 2 GiB";
            ok = false;
        } else {
            ok = io.write(r.head.data(), r.head.size(), error) && io.write(r.body->data(), r.body->size(), error);
        }
        slot = Slot();
        std::lock_guard<std::mutex> lock(mutex);
        turn = i + 1;
        stop = !ok;
        moved.notify_all();
    }
    pool.join();
    *written = static_cast<uint64_t>(total);
    return ok;
}

bool BuildContainer(const std::vector<PackEntry>& entries, const PackOptions& options, Bytes* container,
                    std::string* error) {
    Bytes out;
    ContainerIo io;
    io.write = [&](const uint8_t* bytes, size_t size, std::string*) {
        out.insert(out.end(), bytes, bytes + size);
        return true;
    };
    uint64_t written = 0;
    if (!WriteContainer(entries, options, io, &written, error)) {
        return false;
    }
    *container = std::move(out);
    return true;
}

ContainerWalk::ContainerWalk(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {
    if (size_ < 4) {
        done_ = true;
        leftover_ = size_;
        return;
    }
    offset_ = CtFirstRecordOffset(data_);
}

WalkResult ContainerWalk::Next(RecordView* record, std::string* problem) {
    if (done_) {
        return WalkResult::kEnd;
    }
    done_ = true; // until the record proves sound
    CtRecordCheck check = CtCheckRecordAt(data_, size_, offset_);
    if (check == kRecordSound && CtArchiveEntry(data_ + offset_).DataSize() < 0) {
        check = kRecordNegativeData;
    }
    switch (check) {
    case kRecordSound:
        break;
    case kRecordContainerEnd:
    case kRecordHeaderCut:
        // The launcher reads no header that does not fit; the rest is told.
        leftover_ = size_ - offset_;
        return WalkResult::kEnd;
    case kRecordZeroSize:
    case kRecordDirtyPadding:
        return WalkResult::kEnd;
    case kRecordSizeOutside:
        *problem = "record size " + std::to_string(CtArchiveEntry(data_ + offset_).RecordSize()) + " " +
                   CtRecordCheckText(check);
        return WalkResult::kBroken;
    case kRecordNegativeData:
        *problem =
            "data size " + std::to_string(CtArchiveEntry(data_ + offset_).DataSize()) + " " + CtRecordCheckText(check);
        return WalkResult::kBroken;
    case kRecordOffsetOutside:
    case kRecordTextsOutside:
        *problem = CtRecordCheckText(check);
        return WalkResult::kBroken;
    }
    const uint8_t* at = data_ + offset_;
    CtArchiveEntry entry(at);
    RecordView r;
    r.index = index_;
    r.offset = static_cast<int32_t>(offset_);
    r.size = entry.RecordSize();
    r.checkword = static_cast<uint32_t>(entry.StoredCheckword());
    r.method = entry.Method();
    r.nameLength = entry.NameLength();
    r.infoLength = entry.InfoLength();
    r.dataSize = entry.DataSize();
    done_ = false;
    r.name = at + kRecordHeaderSize;
    r.info = r.name + r.nameLength;
    r.stored = r.info + r.infoLength;
    r.storedLength = r.size - kRecordHeaderSize - r.nameLength - r.infoLength;
    offset_ += r.size;
    ++index_;
    *record = r;
    return WalkResult::kEntry;
}

std::string RecordName(const RecordView& r) {
    return ReadText(r.name, r.nameLength, (r.method & kMethodInvertBit) != 0, kEntryNameCapacity);
}

std::string RecordInfo(const RecordView& r) {
    return ReadText(r.info, r.infoLength, (r.method & kMethodInvertBit) != 0, kInfoTextCapacity);
}

bool DecodeRecord(const RecordView& r, Bytes* data, std::string* reason) {
    data->assign(static_cast<size_t>(r.dataSize), 0);
    switch (r.method) {
    case kMethodPlain:
    case kMethodInverted: {
        if (r.storedLength != r.dataSize) {
            // The launcher would copy what is there and leave the rest zero.
            *reason = "stored size " + std::to_string(r.storedLength) + " differs from data size " +
                      std::to_string(r.dataSize);
            return false;
        }
        uint8_t mask = r.method == kMethodInverted ? 0xFF : 0x00;
        for (int32_t i = 0; i < r.dataSize; ++i) {
            (*data)[static_cast<size_t>(i)] = static_cast<uint8_t>(r.stored[i] ^ mask);
        }
        return true;
    }
    case kMethodCompressed:
    case kMethodCompressedInverted: {
        int32_t code = 0;
        // Spare room so that a stream restoring to more than the data size
        // is told apart from one of the right size.
        Bytes buffer(static_cast<size_t>(r.dataSize) + 1, 0);
        int32_t produced = CtDecompress(r.stored, r.storedLength, buffer.data(), r.dataSize, &code);
        if (code != 0) {
            *reason = "compressed data does not restore (code " + std::to_string(code) + ": " +
                      CtCompressCodeText(code) + ")";
            return false;
        }
        if (produced != r.dataSize) {
            *reason =
                "compressed data restores to " + std::to_string(produced) + " bytes, not " + std::to_string(r.dataSize);
            return false;
        }
        std::copy(buffer.begin(), buffer.begin() + r.dataSize, data->begin());
        return true;
    }
    default:
        *reason = "storage method " + std::to_string(r.method) + " is unknown";
        return false;
    }
}

bool InfoFileTime(const std::string& text, uint64_t* fileTime) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    // The launcher reads the info text as a zero-terminated text.
    std::string info = text.substr(0, text.find('\0'));
    uint32_t low = 0;
    uint32_t high = 0;
    if (!::InfoFileTime(info.c_str(), 0, &low, &high)) {
        return false;
    }
    *fileTime = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

InfoTime ReadInfoTime(const std::string& info, uint64_t* fileTime, std::string* problem) {
    if (!InfoFileTime(info, fileTime)) {
        return InfoTime::kNone;
    }
    const std::string text = info.substr(0, info.find('\0'));
    const struct {
        const char* key;
        uint64_t largest;
    } halves[] = {{kInfoKeyTimeLow, UINT32_MAX}, {kInfoKeyTimeHigh, INT32_MAX}};
    for (const auto& half : halves) {
        if (TextSearch(text.c_str(), half.key, 0, 0) == 0) {
            continue; // an absent half reads as 0
        }
        // One character more than the launcher reads tells a longer value.
        char value[kTimeValueCapacity + 1];
        const int length = TextKeyValue(text.c_str(), 0, half.key, value, sizeof value);
        // Blanks and a plus sign ahead of the digits are read as the
        // launcher reads them; anything else is no number.
        int i = 0;
        while (i < length && (value[i] == ' ' || value[i] == '\t' || value[i] == '\v' || value[i] == '\f')) {
            ++i;
        }
        i += i < length && value[i] == '+';
        uint64_t number = 0;
        bool digits = i < length && length < kTimeValueCapacity;
        for (; digits && i < length; ++i) {
            digits = value[i] >= '0' && value[i] <= '9';
            number = number * 10 + static_cast<uint64_t>(value[i] - '0');
        }
        if (!digits || number > half.largest) {
            *problem = std::string(half.key + 2) + value; // the key without its line break
            return InfoTime::kInvalid;
        }
    }
    return InfoTime::kValid;
}

std::string FormatFileTime(uint64_t fileTime) {
    // Days since 1601-01-01, then the civil date (proleptic Gregorian).
    uint64_t seconds = fileTime / 10000000u;
    int64_t days = static_cast<int64_t>(seconds / 86400u);
    int secondOfDay = static_cast<int>(seconds % 86400u);
    // Shift to days since 0000-03-01 (1601-01-01 is day 584694 of that era).
    int64_t z = days + 584694;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) {
        ++year;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02d:%02d:%02dZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    return text;
}

} // namespace velpack
