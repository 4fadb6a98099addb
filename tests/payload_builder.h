// The tests' one payload builder: records and containers laid out with the
// format's constants and sealed with the reader's checkword, with hooks that
// damage a record on purpose (bad checkword, cut record, bad method, bad
// lengths).
#pragma once
#include "archive/archive.h"
#include "archive/format.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel_payload {

using Bytes = std::vector<uint8_t>;

struct RecordFields {
    std::string name;
    std::string info;
    // The data bytes as they lie in the record: already inverted (method 1)
    // or compressed (methods 2 and 3). Texts are inverted here for odd methods.
    Bytes stored;
    int32_t method = vel_format::kMethodPlain;
    int32_t dataSize = 0;

    // Damage, applied after the record is sealed unless said otherwise.
    uint32_t checkwordXor = 0;              // a bad checkword when not 0
    std::optional<int32_t> sizeField;       // sealed with this size field
    std::optional<int32_t> nameLengthField; // sealed with this name length
    std::optional<int32_t> infoLengthField; // sealed with this info length
    std::optional<size_t> keepBytes;        // the record cut to this many bytes
};

inline Bytes Inverted(Bytes bytes) {
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(~b);
    return bytes;
}

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline int32_t Field(const Bytes& record, int32_t offset) {
    return CtReadInt32(record.data() + offset);
}

inline void SetField(Bytes& record, int32_t offset, int32_t value) {
    CtWriteInt32(record.data() + offset, value);
}

// Writes the checkword over the record as it stands (after an edit).
inline void Seal(Bytes& record) {
    SetField(record, vel_format::kRecordCheckwordOffset,
             static_cast<int32_t>(CtRecordCheckword(record.data(), static_cast<int32_t>(record.size()))));
}

inline Bytes BuildRecord(const RecordFields& fields) {
    using namespace vel_format;
    const bool invert = (fields.method & kMethodInvertBit) != 0;
    Bytes name = BytesOf(fields.name);
    Bytes info = BytesOf(fields.info);
    if (invert) {
        name = Inverted(name);
        info = Inverted(info);
    }
    // Sized once and filled in place: GCC 12 wrongly sees inserts behind the
    // header as writes out of bounds.
    Bytes record(kRecordHeaderSize + name.size() + info.size() + fields.stored.size(), 0);
    auto at = record.begin() + kRecordHeaderSize;
    at = std::copy(name.begin(), name.end(), at);
    at = std::copy(info.begin(), info.end(), at);
    std::copy(fields.stored.begin(), fields.stored.end(), at);
    SetField(record, kRecordSizeOffset, fields.sizeField ? *fields.sizeField : static_cast<int32_t>(record.size()));
    SetField(record, kRecordMethodOffset, fields.method);
    SetField(record, kRecordNameLengthOffset,
             fields.nameLengthField ? *fields.nameLengthField : static_cast<int32_t>(name.size()));
    SetField(record, kRecordInfoLengthOffset,
             fields.infoLengthField ? *fields.infoLengthField : static_cast<int32_t>(info.size()));
    SetField(record, kRecordDataSizeOffset, fields.dataSize);
    Seal(record);
    if (fields.checkwordXor)
        SetField(
            record, kRecordCheckwordOffset,
            static_cast<int32_t>(static_cast<uint32_t>(Field(record, kRecordCheckwordOffset)) ^ fields.checkwordXor));
    if (fields.keepBytes && *fields.keepBytes < record.size())
        record.resize(*fields.keepBytes);
    return record;
}

// The stored form of plain data for methods 0 and 1.
inline Bytes StoredPlain(const Bytes& data, int32_t method) {
    return (method & vel_format::kMethodInvertBit) ? Inverted(data) : data;
}

// The packer's head: the offset of record 0, then zeros.
inline Bytes ContainerHead() {
    Bytes head(vel_format::kContainerHeadSize, 0);
    SetField(head, 0, vel_format::kContainerHeadSize);
    return head;
}

inline Bytes BuildContainer(const std::vector<Bytes>& records) {
    size_t total = vel_format::kContainerHeadSize;
    for (const Bytes& r : records)
        total += r.size();
    Bytes out = ContainerHead();
    out.resize(total, 0);
    auto at = out.begin() + vel_format::kContainerHeadSize;
    for (const Bytes& r : records)
        at = std::copy(r.begin(), r.end(), at);
    return out;
}

// The time keys behind a first line, as the packer writes them.
inline std::string TimeInfo(uint64_t fileTime) {
    return std::string("VEL") + vel_format::kInfoKeyTimeLow + std::to_string(static_cast<uint32_t>(fileTime)) +
           vel_format::kInfoKeyTimeHigh + std::to_string(static_cast<uint32_t>(fileTime >> 32));
}

} // namespace vel_payload
