// The launcher tests' entries, laid out by the tests' one payload builder:
// methods 0 and 1 from their data, and records whose stored bytes are given
// as they are (for streams that must fail).
#pragma once
#include "tests/payload_builder.h"

#include <cstdint>
#include <string>
#include <vector>

struct TestEntry {
    std::string name;
    std::string info;
    std::string data;
    int32_t method = 0;
    // When set, the stored data bytes as they are (method 2 or 3 streams);
    // data then only gives the data size field.
    bool rawStored = false;
    std::string stored;
    bool badCheckword = false;
};

using vel_payload::TimeInfo;

inline std::string BuildPayload(const std::vector<TestEntry>& entries) {
    std::vector<vel_payload::Bytes> records;
    for (const TestEntry& e : entries) {
        vel_payload::RecordFields fields;
        fields.name = e.name;
        fields.info = e.info;
        fields.method = e.method;
        fields.dataSize = static_cast<int32_t>(e.data.size());
        fields.stored = e.rawStored ? vel_payload::BytesOf(e.stored)
                                    : vel_payload::StoredPlain(vel_payload::BytesOf(e.data), e.method);
        fields.checkwordXor = e.badCheckword ? 1u : 0u;
        records.push_back(vel_payload::BuildRecord(fields));
    }
    vel_payload::Bytes out = vel_payload::BuildContainer(records);
    return std::string(out.begin(), out.end());
}
