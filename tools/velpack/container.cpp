#include "tools/velpack/container.h"

#include "archive/archive.h"
#include "archive/failure_text.h"
#include "archive/decompress.h"
#include "archive/format.h"
#include "support/files.h"
#include "tools/velpack/encode.h"
#include "tools/velpack/names.h"
#include "tools/encoder/work_pool.h"

#include <algorithm>
#include <cstring>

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

// The stored form of one entry's data and its method.
struct Stored {
    int32_t method = kMethodPlain;
    Bytes bytes;
    bool useData = true; // stored bytes are the data itself (not inverted)
};

void StoreEntry(const PackEntry& entry, const PackOptions& options, Stored* out) {
    Bytes stream;
    if (!options.store && EncodeEntryData(entry.data, options.level, &stream)) {
        out->method = options.invert ? kMethodCompressedInverted : kMethodCompressed;
        out->bytes = std::move(stream);
        out->useData = false;
        return;
    }
    out->method = options.invert ? kMethodInverted : kMethodPlain;
    out->useData = !options.invert;
    if (options.invert) {
        out->bytes.resize(entry.data.size());
        for (size_t i = 0; i < entry.data.size(); ++i) {
            out->bytes[i] = static_cast<uint8_t>(~entry.data[i]);
        }
    }
}

} // namespace

std::string MakeInfoText(uint64_t fileTime) {
    // The launcher finds the keys only behind a line break, so the first line
    // carries a marker.
    std::string info = "VELPACK";
    info += kInfoKeyTimeLow + std::to_string(static_cast<uint32_t>(fileTime));
    info += kInfoKeyTimeHigh + std::to_string(static_cast<uint32_t>(fileTime >> 32));
    return info;
}

uint32_t RecordCheckword(const uint8_t* record, int32_t size) {
    return CtRecordCheckword(record, size);
}

bool BuildContainer(const std::vector<PackEntry>& entries, const PackOptions& options, Bytes* container,
                    std::string* error) {
    const int64_t kLimit = INT32_MAX;
    for (const PackEntry& e : entries) {
        if (static_cast<int64_t>(e.data.size()) > kLimit) {
            *error = e.source + ": file is 2 GiB or larger";
            return false;
        }
        if (e.name.size() > static_cast<size_t>(kEntryNameMaxBytes)) {
            *error = e.source + ": " + NameTooLongText();
            return false;
        }
    }

    std::vector<Stored> stored(entries.size());
    vel_pack::RunLargestFirst(
        entries.size(), static_cast<unsigned>(std::max(options.threads, 0)),
        [&](size_t i) { return entries[i].data.size(); },
        [&](size_t i) {
            StoreEntry(entries[i], options, &stored[i]);
            if (options.onStored) {
                options.onStored(i);
            }
        });

    int64_t total = kContainerHeadSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Bytes& body = stored[i].useData ? entries[i].data : stored[i].bytes;
        int64_t record = kRecordHeaderSize + static_cast<int64_t>(entries[i].name.size()) +
                         static_cast<int64_t>(MakeInfoText(entries[i].fileTime).size()) +
                         static_cast<int64_t>(body.size());
        total += record;
        if (record > kLimit) {
            *error = entries[i].source + ": entry does not fit in a payload (2 GiB at most)";
            return false;
        }
        if (total > kLimit) {
            *error = entries[i].source + ": the payload would reach 2 GiB";
            return false;
        }
    }

    Bytes out(static_cast<size_t>(total), 0);
    PutInt(out.data(), kContainerHeadSize);
    size_t at = kContainerHeadSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& e = entries[i];
        const Stored& s = stored[i];
        const Bytes& body = s.useData ? e.data : s.bytes;
        std::string info = MakeInfoText(e.fileTime);
        auto size = static_cast<int32_t>(kRecordHeaderSize + e.name.size() + info.size() + body.size());
        uint8_t* record = out.data() + at;
        PutInt(record + kRecordSizeOffset, static_cast<uint32_t>(size));
        PutInt(record + kRecordMethodOffset, static_cast<uint32_t>(s.method));
        PutInt(record + kRecordNameLengthOffset, static_cast<uint32_t>(e.name.size()));
        PutInt(record + kRecordInfoLengthOffset, static_cast<uint32_t>(info.size()));
        PutInt(record + kRecordDataSizeOffset, static_cast<uint32_t>(e.data.size()));
        uint8_t* p = record + kRecordHeaderSize;
        bool invert = (s.method & kMethodInvertBit) != 0;
        for (char c : e.name) {
            *p++ = static_cast<uint8_t>(invert ? ~c : c);
        }
        for (char c : info) {
            *p++ = static_cast<uint8_t>(invert ? ~c : c);
        }
        if (!body.empty()) {
            std::memcpy(p, body.data(), body.size());
        }
        PutInt(record + kRecordCheckwordOffset, RecordCheckword(record, size));
        at += static_cast<size_t>(size);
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

std::string RecordFileName(const RecordView& r) {
    std::string name = RecordName(r);
    return name.substr(0, name.find('\0'));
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
