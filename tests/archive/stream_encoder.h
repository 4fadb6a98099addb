// Makes compressed streams and containers for tests, seeds and benchmarks:
// the inverse of each decoding stage, greedy and simple.
#pragma once
#include "tests/payload_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vel_test {

using Bytes = std::vector<uint8_t>;

// The least frequent byte value of data (the lowest one among equals).
uint8_t RarestByte(const Bytes& data);

// Run-length stage input: R R for a literal R, R c for c more copies of the
// last literal (runs of 3 and more).
Bytes RunEncode(const Bytes& data, uint8_t escape);
// Back-reference stage input: at each place the first longest match (the
// nearest of the longest) of 4..255 bytes within 255 bytes behind, distance E
// excepted, as E d k; E E for a literal E. Also the packing benchmark's
// greedy reference.
Bytes BackRefEncode(const Bytes& data, uint8_t escape);
// Rank-code stage data: header, table in falling frequency, best widths.
Bytes RankEncode(const Bytes& data);

// A whole stream with the stages of flags (kFlag* bits) applied in the order
// that decoding undoes them; empty when a stage's output would not fit the
// decoder's areas for capacity data.size().
Bytes EncodeStream(const Bytes& data, uint8_t flags);
// The smallest stream among all stage combinations.
Bytes EncodeBest(const Bytes& data);

using vel_payload::TestEntry;

// One record laid out by the tests' payload builder, an entry of method 2 or
// 3 without stored bytes given compressed here (EncodeBest).
Bytes MakeRecord(const TestEntry& entry);
// The packer's head and the records, compressed as MakeRecord does.
Bytes MakeContainer(const std::vector<TestEntry>& entries);

void PutInt32(Bytes& bytes, size_t at, int32_t value);
int32_t GetInt32(const Bytes& bytes, size_t at);

} // namespace vel_test
