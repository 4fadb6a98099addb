// The checkword of a record whose parts lie apart (the packer writes the
// header and texts apart from the stored bytes). In a file of its own so that
// the launcher, which never needs it, does not carry it.
#include "archive/archive.h"
#include "archive/format.h"

using namespace vel_format;

uint32_t CtCheckwordSumAt(const uint8_t* bytes, int32_t length, int32_t position) {
    // By hand up to the next multiple of 16 behind the header; from there the
    // weights start at 1 again.
    const int32_t phase = position % kCheckwordWeightPeriod;
    int32_t head = phase == 0 ? 0 : kCheckwordWeightPeriod - phase;
    if (head > length)
        head = length;
    uint32_t sum = 0;
    for (int32_t i = 0; i < head; ++i)
        sum += bytes[i] * static_cast<uint32_t>(phase + i + 1);
    return sum + CtCheckwordSum(bytes + head, length - head);
}

uint32_t CtRecordCheckwordOfSum(const uint8_t* record, int32_t size, uint32_t sum) {
    // The header alone as a record gives the fields' part of the total.
    const uint32_t fields = ~CtRecordCheckword(record, kRecordHeaderSize) - static_cast<uint32_t>(kRecordHeaderSize);
    return ~(fields + static_cast<uint32_t>(size) + sum);
}
