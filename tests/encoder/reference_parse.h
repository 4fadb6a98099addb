// A back-reference parser written apart from the encoder, plainly and from
// the stage's format alone, to show that the encoder's fast parser makes the
// same choices. It shares no code with the encoder: a fault in one is not
// repeated in the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference_parse {

// The back-reference stage's input for data: escape E; priceBits[b] (256
// values) the price in bits of the byte b in the stage's output. The parse
// runs in pieces of segment bytes (0: 16 MiB, also the most) whose
// references stay inside the piece but may copy from the ones before.
std::vector<uint8_t> ReferenceBackRefEncode(const uint8_t* data, size_t size, uint8_t escape, const uint32_t* priceBits,
                                            size_t segment = 0);

} // namespace reference_parse
