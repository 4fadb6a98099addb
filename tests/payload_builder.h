// The tests' one payload builder: records and containers laid out with the
// format's constants and sealed with the reader's checkword, with hooks that
// damage a record on purpose (bad checkword, cut record, bad method, bad
// lengths).
#pragma once
#include "archive/archive.h"
#include "archive/format.h"
#include "support/info_time.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel_payload {

using Bytes = std::vector<uint8_t>;

// One entry of a test payload: its data, and the hooks that damage its
// record on purpose.
struct TestEntry {
    std::string name;
    std::string info;
    // The entry's data. Methods 0 and 1 store it (inverted for method 1).
    // Methods 2 and 3 want a stream in stored, or one the tests' stream
    // encoder makes (MakeRecord in tests/archive/stream_encoder.h); without
    // either, data is stored as for methods 0 and 1 and is a stream only by
    // chance.
    Bytes data;
    int32_t method = vel_format::kMethodPlain;
    // The data bytes as they lie in the record, when given: already inverted
    // (method 1) or compressed (methods 2 and 3), or cut short on purpose.
    // Texts are inverted here for odd methods.
    std::optional<Bytes> stored = std::nullopt;
    // The data size field; data's size when not given.
    std::optional<int32_t> dataSize = std::nullopt;

    // Damage, applied after the record is sealed unless said otherwise.
    uint32_t checkwordXor = 0;                             // a bad checkword when not 0
    std::optional<int32_t> sizeField = std::nullopt;       // sealed with this size field
    std::optional<int32_t> nameLengthField = std::nullopt; // sealed with this name length
    std::optional<int32_t> infoLengthField = std::nullopt; // sealed with this info length
    std::optional<size_t> keepBytes = std::nullopt;        // the record cut to this many bytes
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

// The stored form of plain data for methods 0 and 1.
inline Bytes StoredPlain(const Bytes& data, int32_t method) {
    return (method & vel_format::kMethodInvertBit) ? Inverted(data) : data;
}

inline Bytes BuildRecord(const TestEntry& fields) {
    using namespace vel_format;
    const Bytes stored = fields.stored ? *fields.stored : StoredPlain(fields.data, fields.method);
    const bool invert = (fields.method & kMethodInvertBit) != 0;
    Bytes name = BytesOf(fields.name);
    Bytes info = BytesOf(fields.info);
    if (invert) {
        name = Inverted(name);
        info = Inverted(info);
    }
    // Sized once and filled in place: GCC 12 wrongly sees inserts behind the
    // header as writes out of bounds.
    Bytes record(kRecordHeaderSize + name.size() + info.size() + stored.size(), 0);
    auto at = record.begin() + kRecordHeaderSize;
    at = std::copy(name.begin(), name.end(), at);
    at = std::copy(info.begin(), info.end(), at);
    std::copy(stored.begin(), stored.end(), at);
    SetField(record, kRecordSizeOffset, fields.sizeField ? *fields.sizeField : static_cast<int32_t>(record.size()));
    SetField(record, kRecordMethodOffset, fields.method);
    SetField(record, kRecordNameLengthOffset,
             fields.nameLengthField ? *fields.nameLengthField : static_cast<int32_t>(name.size()));
    SetField(record, kRecordInfoLengthOffset,
             fields.infoLengthField ? *fields.infoLengthField : static_cast<int32_t>(info.size()));
    SetField(record, kRecordDataSizeOffset,
             fields.dataSize ? *fields.dataSize : static_cast<int32_t>(fields.data.size()));
    Seal(record);
    if (fields.checkwordXor)
        SetField(
            record, kRecordCheckwordOffset,
            static_cast<int32_t>(static_cast<uint32_t>(Field(record, kRecordCheckwordOffset)) ^ fields.checkwordXor));
    if (fields.keepBytes && *fields.keepBytes < record.size())
        record.resize(*fields.keepBytes);
    return record;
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

// The packer's head and the entries' records.
inline Bytes ContainerOf(const std::vector<TestEntry>& entries) {
    std::vector<Bytes> records;
    for (const TestEntry& e : entries)
        records.push_back(BuildRecord(e));
    return BuildContainer(records);
}

// The container as the text the launcher tests hand around.
inline std::string BuildPayload(const std::vector<TestEntry>& entries) {
    const Bytes out = ContainerOf(entries);
    return std::string(out.begin(), out.end());
}

// The time keys behind a first line, as the packer writes them.
inline std::string TimeInfo(uint64_t fileTime) {
    return std::string("VEL") + kInfoKeyTimeLow + std::to_string(static_cast<uint32_t>(fileTime)) + kInfoKeyTimeHigh +
           std::to_string(static_cast<uint32_t>(fileTime >> 32));
}

} // namespace vel_payload
