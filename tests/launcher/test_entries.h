// The launcher tests' entries, given as texts and laid out by the tests' one
// payload builder (tests/payload_builder.h). Methods 0 and 1 store their
// data; a method 2 or 3 entry stores its data as it is unless given a stream
// (RawEntry), for the launcher tests only need streams that restore little
// or fail.
#pragma once
#include "tests/payload_builder.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vel_payload::BuildPayload;
using vel_payload::TestEntry;
using vel_payload::TimeInfo;

inline TestEntry Entry(const std::string& name, const std::string& data = "", int32_t method = 0) {
    TestEntry e;
    e.name = name;
    e.data = vel_payload::BytesOf(data);
    e.method = method;
    return e;
}

// The entry with the packer's time keys in its info text.
inline TestEntry Timed(TestEntry e, uint64_t fileTime) {
    e.info = TimeInfo(fileTime);
    return e;
}

// A file as the packer writes it: with its time.
inline TestEntry File(const std::string& name, const std::string& data, uint64_t fileTime, int32_t method = 0) {
    return Timed(Entry(name, data, method), fileTime);
}

// An entry whose stored bytes are given as they are; its data size apart.
inline TestEntry RawEntry(const std::string& name, const std::string& stored, size_t dataSize, int32_t method) {
    TestEntry e = Entry(name, "", method);
    e.stored = vel_payload::BytesOf(stored);
    e.dataSize = static_cast<int32_t>(dataSize);
    return e;
}

// A method 2 entry whose stream restores more than `restored` bytes (an "a",
// then back references of 255 bytes) and then ends inside an escape: its
// fault shows only once that much was restored. Its data size is all the
// references would restore.
inline TestEntry StreamFailingAfter(const std::string& name, size_t restored) {
    const size_t copies = restored / 255 + 1;
    std::string stream = {'\x40', '\xFE', 'a'};
    for (size_t i = 0; i < copies; ++i)
        stream += "\xFE\x01\xFF";
    stream += '\xFE';
    return RawEntry(name, stream, 1 + 255 * copies, 2);
}
