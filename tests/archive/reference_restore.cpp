/*
 * Provides plain restorers that the tests compare against: a bit-at-a-time rank decoder, a
 * back-reference expander, a run expander, and ReferenceRestore, which chains them. A stream
 * starts with a flags byte, followed by the run escape byte and then the back-reference escape
 * byte when their flags are set. The remaining bytes pass through the rank stage, then the
 * back-reference stage, then the run stage, each chosen by its flag and each fed the previous
 * stage's output. Every function returns the bytes or a nonzero refusal code, and the first stage
 * that refuses ends the restore.
 */
#include "tests/archive/reference_restore.h"

#include "archive/format.h"
#include "archive/status.h"

#include <climits>
#include <cstddef>

namespace vel_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Gives a result with only the code set and no bytes.
ReferenceResult Refused(int32_t code) {
    ReferenceResult r;
    r.code = code;
    return r;
}

// Reads the coded bits one at a time, most significant bit of each byte first.
struct BitReader {
    const uint8_t* coded;
    int32_t length;
    int32_t byte = 0;
    int bit = 0;

    // Reads without a bounds check, so callers make sure byte < length first.
    int Current() const { return (coded[byte] >> (7 - bit)) & 1; }
    // false when the move leaves the coded data.
    bool Advance(int bits) {
        bit += bits;
        byte += bit / 8;
        bit %= 8;
        return byte < length;
    }
};

} // namespace

// Follows the same reading as the test file's Reference, but returns named codes and takes value
// bits one at a time.
ReferenceResult ReferenceRankDecode(const uint8_t* input, int32_t length, int32_t capacity) {
    if (length < 3)
        return Refused(kCodeRankShortHeader);
    const int32_t count = input[2] == 0 ? 256 : input[2];
    if (length < count + 3)
        return Refused(kCodeRankShortHeader);
    const int widths[4] = {input[0] >> 4, input[0] & 0x0F, input[1], 8};
    for (int w : widths)
        if (w > 8)
            return Refused(kCodeRankBadWidth);
    uint8_t symbols[256] = {};
    for (int32_t r = 0; r < count; ++r)
        symbols[r] = input[3 + r];

    BitReader in{input + count + 3, length - count - 3};
    ReferenceResult out;
    for (;;) {
        if (in.byte >= in.length)
            break;
        int k = 0;
        uint32_t base = 0;
        bool end = false;
        for (;;) {
            const int one = in.Current();
            if (!one) {
                // Each zero adds the span of the class it skips.
                base += 1u << widths[k];
                if (++k == 4) {
                    // The fourth zero ends the data only inside the last byte; anywhere else it is
                    // refused.
                    if (in.byte != in.length - 1)
                        return Refused(kCodeRankFourZeros);
                    end = true;
                    break;
                }
            }
            // Leaving the data inside the prefix ends decoding without emitting that code.
            if (!in.Advance(1)) {
                end = true;
                break;
            }
            if (one)
                break;
        }
        if (end)
            break;
        const int w = widths[k];
        uint32_t value = 0;
        // Any value that would pass the end is refused here, so the bit loop below never reads
        // beyond the byte after the current one.
        if (in.bit + w > 8 && in.byte + 1 >= in.length)
            return Refused(kCodeRankValuePastEnd);
        for (int i = 0; i < w; ++i) {
            value = value << 1 | static_cast<uint32_t>(in.Current());
            in.Advance(1);
        }
        const uint32_t rank = base + value;
        // A rank past the table is reported before a full output.
        if (rank >= 256)
            return Refused(kCodeRankBadIndex);
        if (static_cast<int32_t>(out.bytes.size()) == capacity)
            return Refused(kCodeRankOutputFull);
        out.bytes.push_back(symbols[rank]);
    }
    return out;
}

// An escape byte twice in a row is a literal escape. A single escape needs two more bytes,
// distance then count, and copies count bytes from distance back. Bytes are copied one at a time,
// so the copy may overlap what it writes: 'a' E 1 3 gives "aaaa". A distance of 0 writes zeros,
// and the output may grow up to bound.
ReferenceResult ReferenceBackRef(uint8_t escape, const uint8_t* input, int32_t length, int32_t bound) {
    ReferenceResult out;
    Bytes& o = out.bytes;
    for (int32_t i = 0; i < length;) {
        const uint8_t b = input[i];
        // A lone escape as the last byte fails this test and is reported as truncated below.
        if (b != escape || (i + 1 < length && input[i + 1] == escape)) {
            if (static_cast<int32_t>(o.size()) >= bound)
                return Refused(kCodeBackRefOverflow);
            o.push_back(b);
            i += b == escape ? 2 : 1;
            continue;
        }
        if (length - i < 3)
            return Refused(kCodeEscapeTruncated);
        const int32_t distance = input[i + 1];
        const int32_t count = input[i + 2];
        if (distance > static_cast<int32_t>(o.size()))
            return Refused(kCodeBackRefTooFar);
        if (count > bound - static_cast<int32_t>(o.size()))
            return Refused(kCodeBackRefOverflow);
        for (int32_t k = 0; k < count; ++k)
            o.push_back(distance == 0 ? 0 : o[o.size() - static_cast<size_t>(distance)]);
        i += 3;
    }
    return out;
}

// An escape byte twice is a literal escape. An escape followed by c repeats the last byte written
// c times: 'x' E 3 gives "xxxx". last starts at 0, so a run at the very start writes zeros, and c
// of 0 adds nothing.
ReferenceResult ReferenceRun(uint8_t escape, const uint8_t* input, int32_t length, int32_t capacity) {
    ReferenceResult out;
    Bytes& o = out.bytes;
    uint8_t last = 0;
    for (int32_t i = 0; i < length;) {
        const uint8_t b = input[i];
        if (b != escape) {
            if (static_cast<int32_t>(o.size()) >= capacity)
                return Refused(kCodeRunOverflow);
            o.push_back(b);
            last = b;
            ++i;
            continue;
        }
        if (length - i < 2)
            return Refused(kCodeEscapeTruncated);
        const uint8_t c = input[i + 1];
        i += 2;
        if (c == escape) {
            if (static_cast<int32_t>(o.size()) >= capacity)
                return Refused(kCodeRunOverflow);
            o.push_back(escape);
            last = escape;
        } else {
            if (c > capacity - static_cast<int32_t>(o.size()))
                return Refused(kCodeRunOverflow);
            o.insert(o.end(), c, last);
        }
    }
    return out;
}

ReferenceResult ReferenceRestore(const uint8_t* source, int32_t sourceLength, int32_t capacity) {
    // Argument errors are reported first, then a missing flags byte.
    if (sourceLength < 0 || capacity < 0 || (!source && sourceLength > 0))
        return Refused(kCodeBadArgument);
    if (sourceLength < 1)
        return Refused(kCodeStreamShortHeader);
    const uint8_t flags = source[0];
    int32_t at = 1;
    uint8_t run = 0, backRef = 0;
    // The run escape byte comes before the back-reference escape byte when both flags are set.
    if (flags & vel_format::kFlagRunLength) {
        if (sourceLength <= at)
            return Refused(kCodeStreamShortHeader);
        run = source[at++];
    }
    if (flags & vel_format::kFlagBackRef) {
        if (sourceLength <= at)
            return Refused(kCodeStreamShortHeader);
        backRef = source[at++];
    }
    // Refusing capacities within kScratchSlack of INT32_MAX keeps capacity + kScratchSlack below
    // from overflowing.
    if (capacity > INT32_MAX - vel_format::kScratchSlack)
        return Refused(kCodeNoScratch);

    ReferenceResult current;
    current.bytes.assign(source + at, source + sourceLength);
    // Each stage reassigns current, so data() and size() are evaluated afresh on every call, and
    // an empty buffer is passed as null.
    auto data = [&] { return current.bytes.empty() ? nullptr : current.bytes.data(); };
    auto size = [&] { return static_cast<int32_t>(current.bytes.size()); };
    if (flags & vel_format::kFlagRankCode) {
        current = ReferenceRankDecode(data(), size(), capacity);
        if (current.code)
            return current;
    }
    if (flags & vel_format::kFlagBackRef) {
        // Only this stage may write up to kScratchSlack bytes past capacity; the rank stage before
        // it and the run stage or final check after it hold to capacity.
        current = ReferenceBackRef(backRef, data(), size(), capacity + vel_format::kScratchSlack);
        if (current.code)
            return current;
    }
    if (flags & vel_format::kFlagRunLength)
        return ReferenceRun(run, data(), size(), capacity);
    // Without a run stage, the bytes left by the earlier stages, or the raw bytes when no flag is
    // set, must fit in capacity.
    if (size() > capacity)
        return Refused(kCodeCopyOverflow);
    return current;
}

} // namespace vel_test
