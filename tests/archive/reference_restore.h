// A plain restorer of compressed streams, one stage at a time over whole
// buffers, bit by bit in the rank-code stage: what the engine of
// archive/restore_stages.cpp must agree with, result, code and bytes, on any
// input. Kept simple on purpose; tests and fuzz targets compare against it.
#pragma once
#include <cstdint>
#include <vector>

namespace vel_test {

struct ReferenceResult {
    int32_t code = 0;           // 0, or the earliest stage's refusal (CtStatus)
    std::vector<uint8_t> bytes; // the restored bytes when code is 0
};

// CtDecompress's answer for source[0..sourceLength) restored at capacity
// (sourceLength and capacity 0 or more; a null source only when empty).
ReferenceResult ReferenceRestore(const uint8_t* source, int32_t sourceLength, int32_t capacity);

// The rank-code stage alone over input[0..length) with capacity bytes of room.
ReferenceResult ReferenceRankDecode(const uint8_t* input, int32_t length, int32_t capacity);
// The back-reference stage alone, its output bounded by bound bytes.
ReferenceResult ReferenceBackRef(uint8_t escape, const uint8_t* input, int32_t length, int32_t bound);
// The run-length stage alone, its output bounded by capacity bytes.
ReferenceResult ReferenceRun(uint8_t escape, const uint8_t* input, int32_t length, int32_t capacity);

} // namespace vel_test
