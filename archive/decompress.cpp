#include "archive/decompress.h"

#include "archive/byte_copy.h"
#include "archive/rank_decode.h"
#include "archive/stream_head.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

#include <climits>
#include <cstring>

using namespace vel_format;
using namespace vel_stage;

namespace {

[[noreturn]] void Fail(int32_t code) {
    throw CtCompressExcept{code};
}

} // namespace

void CtBackRefExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     int32_t outputCapacity) {
    int32_t i = 0;
    int32_t n = 0;
    int32_t plainWords = 0;
    while (i < inputLength) {
        if (inputLength - i >= 8 && outputCapacity - n >= 8) {
            // Literals 8 at a time; the bytes copied behind an escape are
            // overwritten by what follows.
            uint64_t word;
            int32_t plain = FindInWord(input + i, escape, &word);
            std::memcpy(output + n, &word, 8);
            if (plain == 8 && ++plainWords < kWordsBeforeSearch) {
                i += 8;
                n += 8;
                continue;
            }
            plainWords = 0;
            if (plain == 8) {
                // A long stretch of literals: up to the next escape at once.
                const int32_t span = LiteralSpan(input, i, inputLength, escape);
                if (span > outputCapacity - n)
                    Fail(kCodeBackRefOverflow);
                std::memcpy(output + n, input + i, static_cast<size_t>(span));
                i += span;
                n += span;
                continue;
            }
            i += plain;
            n += plain;
        } else if (input[i] != escape) {
            if (n >= outputCapacity)
                Fail(kCodeBackRefOverflow);
            output[n++] = input[i++];
            continue;
        }
        // input[i] is the escape byte.
        if (inputLength - i < 2)
            Fail(kCodeEscapeTruncated);
        const uint8_t distance = input[i + 1];
        if (distance == escape) {
            if (n >= outputCapacity)
                Fail(kCodeBackRefOverflow);
            output[n++] = escape;
            i += 2;
            continue;
        }
        if (inputLength - i < 3)
            Fail(kCodeEscapeTruncated);
        const int32_t count = input[i + 2];
        if (distance > n)
            Fail(kCodeBackRefTooFar);
        if (count > outputCapacity - n)
            Fail(kCodeBackRefOverflow);
        CopyBack(output, n, distance, count, outputCapacity - n);
        n += count;
        i += 3;
    }
    *outputLength = n;
}

int32_t CtRunExpand(uint8_t escape, const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
    int32_t i = 0;
    int32_t n = 0;
    int32_t plainWords = 0;
    uint8_t last = 0; // a run before any literal repeats zero bytes
    while (i < inputLength) {
        if (inputLength - i >= 8 && capacity - n >= 8) {
            // Literals 8 at a time, as in the back-reference stage.
            uint64_t word;
            const int32_t plain = FindInWord(input + i, escape, &word);
            std::memcpy(output + n, &word, 8);
            if (plain == 8 && ++plainWords < kWordsBeforeSearch) {
                last = input[i + 7];
                i += 8;
                n += 8;
                continue;
            }
            plainWords = 0;
            if (plain == 8) {
                const int32_t span = LiteralSpan(input, i, inputLength, escape);
                if (span > capacity - n)
                    Fail(kCodeRunOverflow);
                std::memcpy(output + n, input + i, static_cast<size_t>(span));
                i += span;
                n += span;
                last = input[i - 1];
                continue;
            }
            if (plain > 0)
                last = input[i + plain - 1];
            i += plain;
            n += plain;
        } else if (input[i] != escape) {
            if (n >= capacity)
                Fail(kCodeRunOverflow);
            last = input[i++];
            output[n++] = last;
            continue;
        }
        // input[i] is the escape byte.
        if (inputLength - i < 2)
            Fail(kCodeEscapeTruncated);
        const uint8_t c = input[i + 1];
        i += 2;
        if (c == escape) {
            if (n >= capacity)
                Fail(kCodeRunOverflow);
            output[n++] = escape;
            last = escape;
            continue;
        }
        if (c > capacity - n)
            Fail(kCodeRunOverflow);
        if (capacity - n - c >= 8) {
            const uint64_t fill = kOnes * last;
            for (int32_t k = 0; k < c; k += 8)
                std::memcpy(output + n + k, &fill, 8);
        } else {
            std::memset(output + n, last, c);
        }
        n += c;
    }
    return n;
}

int CtDecompressFailureText(int32_t code, char* text, int capacity) {
    return TextFormat(text, capacity,
                      "Erreur en d\xE9"
                      "compr\xE9ssion code %d",
                      code);
}

void CtReportDecompressFailure(int32_t code) {
    char text[128];
    CtDecompressFailureText(code, text, sizeof text);
    LogReport(kLogPayload, text);
}

int32_t CtDecompress(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity,
                     int32_t* failureCode) {
    int32_t result = 0;
    int32_t code = 0;
    try {
        if (sourceLength < 0 || capacity < 0 || (!source && sourceLength > 0) || (!destination && capacity > 0))
            Fail(kCodeBadArgument);
        CtStreamHead head;
        if (!CtReadStreamHead(source, sourceLength, &head))
            Fail(kCodeStreamShortHeader);
        const uint8_t flags = head.flags;
        const uint8_t run = head.run;
        const uint8_t backRef = head.backRef;
        const uint8_t* current = source + head.length;
        int32_t length = sourceLength - head.length;

        if (capacity > INT32_MAX - kScratchSlack)
            Fail(kCodeNoScratch);
        const int32_t scratchBytes = capacity + kScratchSlack;
        CtMem first(scratchBytes);
        if (!first.data)
            Fail(kCodeNoScratch);
        if (flags & kFlagRankCode) {
            length = CtRankDecode(current, length, first.data, capacity);
            current = first.data;
        }
        CtMem second(scratchBytes);
        if (!second.data)
            Fail(kCodeNoScratch);
        if (flags & kFlagBackRef) {
            CtBackRefExpand(backRef, current, length, second.data, &length, scratchBytes);
            current = second.data;
        }
        if (flags & kFlagRunLength) {
            // Into whichever scratch area no longer holds the input, so that a
            // refused run leaves the destination as it was.
            uint8_t* free = current == first.data ? second.data : first.data;
            result = CtRunExpand(run, current, length, free, capacity);
            if (result > 0)
                std::memcpy(destination, free, static_cast<size_t>(result));
        } else {
            if (length > capacity)
                Fail(kCodeCopyOverflow);
            if (length > 0)
                std::memcpy(destination, current, static_cast<size_t>(length));
            result = length > 0 ? length : 0;
        }
    } catch (CtCompressExcept e) {
        CtReportDecompressFailure(e.code);
        result = 0;
        code = e.code;
    }
    if (failureCode)
        *failureCode = code;
    return result;
}
