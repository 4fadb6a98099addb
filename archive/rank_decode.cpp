#include "archive/rank_decode.h"

#include "archive/status.h"

#include <cstring>

using namespace vel_format;

namespace {

// Entry layout of the window table (see CtRankDecoder).
constexpr uint16_t kLengthShift = 8;
constexpr uint16_t kLengthMask = 0x0F00;
constexpr uint16_t kPrefixShift = 12;
constexpr uint16_t kPrefixMask = 0x3000;         // prefix length - 1
constexpr int kFastWindows = 3;                  // windows per round of the bulk loop
constexpr int kFastBytes = 3 * kFastWindows + 1; // most bytes one round stores
constexpr uint64_t kFastAhead = 16;              // coded bytes that must lie ahead

inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
#endif
}

#if UINTPTR_MAX <= 0xFFFFFFFFu
// The 32-bit targets' bulk loop reads 32 bits at a time.
inline uint32_t LoadBigEndian32(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
#else
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
#endif
}
#endif

inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, sizeof v);
#else
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
#endif
}

#if UINTPTR_MAX > 0xFFFFFFFFu
// Two chains of bulk lookups. Each lookup waits for the one before (its
// window starts where that one's codes end), so one chain leaves the
// processor idle most of the time. A second chain starts at a guess of a
// code's start further on and decodes aside; codes of this kind fall into
// step after a few, so the first chain, once it reaches the guess, soon
// stands at a place where the second one stood, and from there the second
// one's bytes are the first one's. When they never meet, the second chain's
// bytes are dropped and the first one goes on alone: the result is the same.
constexpr int kAsideLookups = 512; // lookups of the second chain a round
constexpr int32_t kAsideBytes = 3 * kAsideLookups + 8;
constexpr uint64_t kLookupBitsMost = 12;

struct Chain {
    uint64_t bit;
    uint64_t window; // 45 bits or more from bit on at the start of a triple
    uint8_t* out;
};

inline void LoadChain(Chain& c, const uint8_t* data) {
    c.window = LoadBigEndian64(data + (c.bit >> 3)) << (c.bit & 7);
}

// One lookup; false, taking nothing, when the window starts with no whole code.
inline bool Lookup(const uint32_t* table, Chain& c) {
    const uint32_t entry = table[c.window >> (64 - CtRankDecoder::kWindowBits)];
    if (entry == 0)
        return false;
    StoreLittleEndian32(c.out, entry >> 8);
    c.out += (entry >> 6) & 3;
    c.window <<= entry & 63;
    c.bit += entry & 63;
    return true;
}

// Three lookups, the next window loaded before the third is made.
inline bool Triple(const uint32_t* table, const uint8_t* data, Chain& c) {
    if (!Lookup(table, c) || !Lookup(table, c))
        return false;
    const uint64_t from = c.bit & ~uint64_t(7);
    const uint64_t next = LoadBigEndian64(data + (from >> 3));
    if (!Lookup(table, c))
        return false;
    c.window = next << (c.bit - from);
    return true;
}

// Rounds of both chains from *bit while the coded data (safe: the bytes from
// which a window may be loaded without the end rules) and the room allow;
// stops at a window with no whole code, for the caller's ways.
void DecodeTwoChains(const uint32_t* table, const uint8_t* data, uint64_t safeBits, uint8_t* output, int32_t room,
                     uint64_t* bit, int32_t* n) {
    uint8_t aside[kAsideBytes];
    uint32_t places[kAsideLookups + 1]; // the second chain's lookups: where (from the guess)
    uint16_t counts[kAsideLookups + 1]; // and its bytes before each
    uint64_t perLookup = 8;             // bits of a lookup, as last seen
    for (;;) {
        if (room - *n < 2 * kAsideBytes + 64)
            return;
        Chain a{*bit, 0, output + *n};
        const uint64_t guess = a.bit + perLookup * kAsideLookups;
        uint8_t* const full = output + room - (kAsideBytes + 16);
        if (guess + kLookupBitsMost * kAsideLookups + 64 > safeBits)
            return;
        Chain b{guess, 0, aside};
        LoadChain(a, data);
        LoadChain(b, data);
        int32_t k = 0;
        bool aOn = true;
        // Both chains, the second one noting where each of its lookups
        // starts and its bytes before it.
        while (a.bit + 3 * kLookupBitsMost < guess && k + 3 <= kAsideLookups && a.out <= full) {
            if (!Triple(table, data, a)) {
                aOn = false;
                break;
            }
            places[k] = static_cast<uint32_t>(b.bit - guess);
            counts[k] = static_cast<uint16_t>(b.out - aside);
            if (!Lookup(table, b))
                break;
            places[++k] = static_cast<uint32_t>(b.bit - guess);
            counts[k] = static_cast<uint16_t>(b.out - aside);
            if (!Lookup(table, b))
                break;
            const uint64_t from = b.bit & ~uint64_t(7);
            const uint64_t next = LoadBigEndian64(data + (from >> 3));
            places[++k] = static_cast<uint32_t>(b.bit - guess);
            counts[k] = static_cast<uint16_t>(b.out - aside);
            if (!Lookup(table, b))
                break;
            ++k;
            b.window = next << (b.bit - from);
        }
        places[k] = static_cast<uint32_t>(b.bit - guess);
        counts[k] = static_cast<uint16_t>(b.out - aside);
        if (k > 0)
            perLookup = (b.bit - guess + static_cast<uint64_t>(k) - 1) / static_cast<uint64_t>(k);
        // The first chain alone up to the guess, then one lookup at a time
        // until it stands where the second one stood, or passes its end.
        while (aOn && a.bit + 3 * kLookupBitsMost < guess && a.out <= full) {
            if (!Triple(table, data, a))
                aOn = false;
        }
        int32_t j = 0;
        bool met = false;
        while (aOn && a.out <= full) {
            if (a.bit >= guess) {
                const uint64_t at = a.bit - guess;
                while (j < k && places[j] < at)
                    ++j;
                if (places[j] == at) {
                    met = true;
                    break;
                }
                if (at > places[k])
                    break;
            }
            LoadChain(a, data);
            if (!Lookup(table, a))
                aOn = false;
        }
        if (met) {
            const int32_t bytes = counts[k] - counts[j];
            std::memcpy(a.out, aside + counts[j], static_cast<size_t>(bytes));
            a.out += bytes;
            a.bit = guess + places[k];
        }
        *bit = a.bit;
        *n = static_cast<int32_t>(a.out - output);
        if (!aOn)
            return;
    }
}
#endif

} // namespace

uint8_t LowBitMask(uint32_t width) {
    return width >= 8 ? 0xFF : static_cast<uint8_t>((1u << width) - 1);
}

int CtRankDecoder::Refuse(int32_t code) {
    failure = code;
    return 0;
}

void CtRankDecoder::SetUp(const uint8_t* input, int32_t inputLength) {
    if (inputLength < kRankHeaderFixed || inputLength < (input[2] == 0 ? kRankSymbols : input[2]) + kRankHeaderFixed) {
        Refuse(kCodeRankShortHeader);
        return;
    }
    const uint8_t* header = input;
    widths[0] = header[0] >> 4;
    widths[1] = header[0] & 0x0F;
    widths[2] = header[1];
    widths[3] = kRankClass3Width;
    for (int k = 0; k < kRankClasses; ++k) {
        // The value reading spans at most two bytes and the window 12 bits.
        if (widths[k] > kRankMaxWidth) {
            Refuse(kCodeRankBadWidth);
            return;
        }
        masks[k] = LowBitMask(widths[k]);
    }
    int32_t count = header[2] == 0 ? kRankSymbols : header[2];
    std::memset(symbols, 0, sizeof symbols);
    std::memcpy(symbols, header + kRankHeaderFixed, static_cast<size_t>(count));
    headerLength = count + kRankHeaderFixed;
    coded = input + headerLength;
    codedLength = inputLength - headerLength;
    bytePosition = 0;
    bitPosition = 0;

    // Four zero bits: no code (the entry stays 0, length 0).
    std::memset(table_, 0, sizeof table_);
    uint32_t base = 0;
    for (int k = 0; k < kRankClasses; ++k) {
        const int prefix = k + 1;
        const int width = widths[k];
        const int length = prefix + width;
        const uint32_t values = 1u << width;
        const int spare = kWindowBits - length;
        for (uint32_t v = 0; v < values; ++v) {
            uint32_t rank = base + v;
            uint16_t entry = static_cast<uint16_t>((length << kLengthShift) | ((prefix - 1) << kPrefixShift));
            entry |= rank < static_cast<uint32_t>(kRankSymbols) ? symbols[rank] : kBadRank;
            uint32_t first = (values | v) << spare; // the prefix's 1 bit, then the value
            for (uint32_t j = 0; j < (1u << spare); ++j)
                table_[first | j] = entry;
        }
        base += values;
    }
    BuildRunTable();
}

void CtRankDecoder::BuildRunTable() {
    constexpr uint32_t kWindowMask = (1u << kWindowBits) - 1;
    for (uint32_t window = 0; window <= kWindowMask; ++window) {
        uint32_t entry = 0;
        uint32_t used = 0;
        for (uint32_t count = 0; count < 3; ++count) {
            // The codes behind the first ones see the window's remaining bits
            // followed by zeros; only a code that ends inside the window counts.
            const uint16_t single = table_[(window << used) & kWindowMask];
            const uint32_t length = (single & kLengthMask) >> kLengthShift;
            if (length == 0 || (single & kBadRank) || used + length > kWindowBits)
                break;
            used += length;
            entry = (entry & ~0xFFu) | used | (count + 1) << 6;
            entry |= static_cast<uint32_t>(single & 0xFF) << (8 * (count + 1));
        }
        run_[window] = entry;
    }
}

// 12 bits from bit position bit of the coded data, zeros past its end.
uint32_t CtRankDecoder::Peek(uint64_t bit) const {
    uint64_t byte = bit >> 3;
    uint32_t w = 0;
    for (int i = 0; i < 3; ++i) {
        w <<= 8;
        if (byte + i < static_cast<uint64_t>(codedLength))
            w |= coded[byte + i];
    }
    return (w >> (24 - kWindowBits - (bit & 7))) & ((1u << kWindowBits) - 1);
}

// One code at *bit, with every end and failure rule of the bit-by-bit reading.
int CtRankDecoder::Step(uint64_t* bit, uint8_t* symbol) {
    const uint64_t total = static_cast<uint64_t>(codedLength) * 8;
    // The position only ever moves to the end of a code inside the data, so
    // it reaches at most the data's end, where the data ends.
    if ((*bit >> 3) == static_cast<uint64_t>(codedLength))
        return 0;
    const uint16_t entry = table_[Peek(*bit)];
    const int length = (entry & kLengthMask) >> kLengthShift;
    if (length == 0) {
        // The fourth zero: it ends the data only within the last byte (or
        // when the data ran out before it).
        if (((*bit + 3) >> 3) >= static_cast<uint64_t>(codedLength) - 1)
            return 0;
        return Refuse(kCodeRankFourZeros);
    }
    const uint64_t afterPrefix = *bit + ((entry & kPrefixMask) >> kPrefixShift) + 1;
    // A prefix ending on the last bit leaves the data: the end, not a code.
    if (afterPrefix >= total)
        return 0;
    const uint64_t end = *bit + static_cast<uint64_t>(length);
    if (end > total)
        return Refuse(kCodeRankValuePastEnd);
    if (entry & kBadRank)
        return Refuse(kCodeRankBadIndex);
    *symbol = static_cast<uint8_t>(entry);
    *bit = end;
    return 1;
}

int CtRankDecoder::NextSymbol(uint8_t* symbol) {
    uint64_t bit = static_cast<uint64_t>(bytePosition) * 8 + bitPosition;
    int got = Step(&bit, symbol);
    if (got) {
        bytePosition = static_cast<int32_t>(bit >> 3);
        bitPosition = static_cast<uint8_t>(bit & 7);
    }
    return got;
}

int32_t CtRankDecoder::DecodeSome(uint8_t* output, int32_t room) {
    int32_t n = 0;
    uint64_t bit = static_cast<uint64_t>(bytePosition) * 8 + bitPosition;
    // Bulk: while 16 whole bytes lie ahead, the codes of the next three
    // windows always end well before the last bit, so none of the end rules
    // can apply; the four-zero marker and ranks past the table (entry 0) stop
    // it, for the exact path. Each window stores 4 bytes, of which its codes'
    // bytes are kept. The next 8 bytes are loaded before the third window is
    // decoded, so that the load does not wait for it.
#if UINTPTR_MAX > 0xFFFFFFFFu
    if (static_cast<uint64_t>(codedLength) > 2 * kFastAhead)
        DecodeTwoChains(run_, coded, (static_cast<uint64_t>(codedLength) - kFastAhead) * 8, output, room, &bit, &n);
    if ((bit >> 3) + kFastAhead <= static_cast<uint64_t>(codedLength) && room - n >= kFastBytes) {
        const uint32_t* const table = run_;
        const uint8_t* const data = coded;
        const uint64_t limit = static_cast<uint64_t>(codedLength);
        uint64_t window = LoadBigEndian64(data + (bit >> 3)) << (bit & 7); // 57 bits or more
        for (;;) {
            uint32_t entry = table[window >> (64 - kWindowBits)];
            if (entry == 0)
                break;
            StoreLittleEndian32(output + n, entry >> 8);
            n += static_cast<int32_t>((entry >> 6) & 3);
            window <<= (entry & 63);
            bit += entry & 63;
            entry = table[window >> (64 - kWindowBits)];
            if (entry == 0)
                break;
            StoreLittleEndian32(output + n, entry >> 8);
            n += static_cast<int32_t>((entry >> 6) & 3);
            window <<= (entry & 63);
            bit += entry & 63;
            const uint64_t at = bit;
            const uint64_t next = LoadBigEndian64(data + (at >> 3));
            entry = table[window >> (64 - kWindowBits)];
            if (entry == 0)
                break;
            StoreLittleEndian32(output + n, entry >> 8);
            n += static_cast<int32_t>((entry >> 6) & 3);
            bit += entry & 63;
            window = next << (bit - (at & ~uint64_t(7))); // shift of 19 at most: 45 bits or more
            if ((bit >> 3) + kFastAhead > limit || room - n < kFastBytes)
                break;
        }
    }
#else
    // With 32-bit registers the 64-bit window would take two of the eight
    // and shifts of pairs: 32 bits a load instead, of which 25 or more lie
    // behind the position, enough for two windows; the position as one bit
    // offset from a base, so that the loop's state fits in the registers
    // (the offset stays below 2^28: the base moves on every 2^24 bytes).
    bool bulk = true;
    while (bulk && (bit >> 3) + kFastAhead <= static_cast<uint64_t>(codedLength) && room - n >= kFastBytes) {
        const uint32_t* const table = run_;
        const uint8_t* const base = coded + (bit >> 3);
        uint32_t last = static_cast<uint32_t>(static_cast<uint64_t>(codedLength) - kFastAhead - (bit >> 3));
        if (last > (1u << 24))
            last = 1u << 24; // the last byte offset a window may start at
        uint32_t offset = static_cast<uint32_t>(bit & 7);
        uint8_t* out = output + n;
        uint8_t* const full = output + (room - kFastBytes);
        for (;;) {
            uint32_t window = LoadBigEndian32(base + (offset >> 3)) << (offset & 7); // 25 bits or more
            uint32_t entry = table[window >> (32 - kWindowBits)];
            if (entry == 0) {
                bulk = false;
                break;
            }
            StoreLittleEndian32(out, entry >> 8);
            out += (entry >> 6) & 3;
            window <<= entry & 63;
            offset += entry & 63;
            entry = table[window >> (32 - kWindowBits)];
            if (entry == 0) {
                bulk = false;
                break;
            }
            StoreLittleEndian32(out, entry >> 8);
            out += (entry >> 6) & 3;
            offset += entry & 63;
            if ((offset >> 3) > last || out > full)
                break;
        }
        n = static_cast<int32_t>(out - output);
        bit = static_cast<uint64_t>(base - coded) * 8 + offset;
    }
#endif
    uint8_t symbol = 0;
    while (n < room && Step(&bit, &symbol))
        output[n++] = symbol;
    bytePosition = static_cast<int32_t>(bit >> 3);
    bitPosition = static_cast<uint8_t>(bit & 7);
    return n;
}

void CtRankDecoder::DecodeAll(uint8_t* output, int32_t* count, int32_t capacity) {
    *count = DecodeSome(output, capacity);
    uint8_t symbol = 0;
    if (*count == capacity && !failure && NextSymbol(&symbol))
        Refuse(kCodeRankOutputFull);
}
