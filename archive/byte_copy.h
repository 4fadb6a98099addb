// Byte-moving helpers of the restoring stages.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel_stage {
// Internal linkage, so that the compiler inlines them into the stage loops.
// Those run for every word or sequence (VEL_INLINE) always, even where the
// code is built for size (the launcher's); those of a block or of a rare
// case as the compiler sees fit.
namespace {

#if defined(__GNUC__)
#define VEL_INLINE inline __attribute__((always_inline))
#else
#define VEL_INLINE inline
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
// Literal words without an escape before a stretch is handed to memchr.
constexpr int32_t kWordsBeforeSearch = 4;

// Bytes from input[i] up to the next escape byte or the end.
VEL_INLINE int32_t LiteralSpan(const uint8_t* input, int32_t i, int32_t length, uint8_t escape) {
    const void* hit = std::memchr(input + i, escape, static_cast<size_t>(length - i));
    return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - (input + i)) : length - i;
}

// A long stretch of literals, which the library's search and copy take
// faster than words do: copies from *from up to the next escape byte, no
// further than either end, and moves both positions behind what it copied.
inline void CopyLiteralStretch(const uint8_t** from, const uint8_t* fromEnd, uint8_t** to, const uint8_t* toEnd,
                               uint8_t escape) {
    const int32_t reach = static_cast<int32_t>(fromEnd - *from < toEnd - *to ? fromEnd - *from : toEnd - *to);
    if (reach <= 0)
        return;
    const int32_t span = LiteralSpan(*from, 0, reach, escape);
    std::memcpy(*to, *from, static_cast<size_t>(span));
    *from += span;
    *to += span;
}

// Copies count bytes from distance behind out[n] one after the other, so a
// count above the distance repeats the last distance bytes. room = bytes that
// may be written from out[n] on (at least count).
VEL_INLINE void CopyBack(uint8_t* out, int32_t n, int32_t distance, int32_t count, int32_t room) {
    uint8_t* to = out + n;
    if (distance == 0) {
        // Would copy each fresh byte of the zero-filled area onto itself.
        std::memset(to, 0, static_cast<size_t>(count));
    } else if (room - count >= 32) {
        // Whole words at a time, overshooting into the room behind the copy;
        // those bytes are not yet part of the output. The first 32 bytes are
        // written whatever the count, so short copies take no loop.
        if (distance >= 8) {
            for (int32_t i = 0; i < 32; i += 8)
                std::memcpy(to + i, to + i - distance, 8);
            if (count > 32) {
                if (distance >= 16) {
                    for (int32_t i = 32; i < count; i += 16)
                        std::memcpy(to + i, to + i - distance, 16);
                } else {
                    for (int32_t i = 32; i < count; i += 8)
                        std::memcpy(to + i, to + i - distance, 8);
                }
            }
        } else if (kLittleEndian && (distance & (distance - 1)) == 0) {
            // 1, 2 or 4: every word of the copy is the same pattern, built in
            // a register so that no load waits for the stores just made.
            uint64_t pattern;
            std::memcpy(&pattern, to - distance, 8); // bytes from `to` on are not used
            pattern &= ~0ull >> (64 - 8 * distance);
            for (int bits = 8 * distance; bits < 64; bits *= 2)
                pattern |= pattern << bits;
            for (int32_t i = 0; i < 32; i += 8)
                std::memcpy(to + i, &pattern, 8);
            for (int32_t i = 32; i < count; i += 8)
                std::memcpy(to + i, &pattern, 8);
        } else {
            // The first bytes one by one; then any multiple of the distance
            // of 8 or more reaches the same periodic values.
            int32_t i = 0;
            for (; i < count && i < 8; ++i)
                to[i] = to[i - distance];
            const int32_t step = distance * ((8 + distance) / distance);
            for (; i < count; i += 8)
                std::memcpy(to + i, to + i - step, 8);
        }
    } else if (distance >= count) {
        std::memcpy(to, to - distance, static_cast<size_t>(count));
    } else {
        const uint8_t* from = to - distance;
        for (int32_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

// The word the escape scans of the fast loops read: 32 bits on 32-bit
// targets, where a 64-bit word would take two of the few registers.
using ScanWord = uintptr_t;
constexpr int32_t kScanBytes = sizeof(ScanWord);

// The lowest set bit of a word that has one.
VEL_INLINE int32_t LowestBit(ScanWord word) {
    return sizeof(ScanWord) == 8 ? __builtin_ctzll(word) : __builtin_ctzl(static_cast<unsigned long>(word));
}

// Bytes before the first byte equal to the byte of pattern (that byte in
// every lane) among the kScanBytes at p, whose word is in *word
// (kScanBytes: none).
VEL_INLINE int32_t EscapeIndex(const uint8_t* p, ScanWord pattern, ScanWord* word) {
    std::memcpy(word, p, kScanBytes);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr ScanWord ones = static_cast<ScanWord>(kOnes);
    constexpr ScanWord highs = static_cast<ScanWord>(kHighs);
    const ScanWord x = *word ^ pattern;
    // The lowest flagged byte is always a true zero byte of x.
    const ScanWord zeros = (x - ones) & ~x & highs;
    if (!zeros)
        return kScanBytes;
    return LowestBit(zeros) >> 3;
#else
    for (int32_t i = 0; i < kScanBytes; ++i)
        if (p[i] == static_cast<uint8_t>(pattern))
            return i;
    return kScanBytes;
#endif
}

// The escape scans of the fast loops look at blocks of 8 words at once: one
// bit per byte, set where the byte equals the escape.
using BlockMask = ScanWord;
constexpr int32_t kBlockBytes = 8 * kScanBytes;

inline BlockMask EscapeMask(const uint8_t* p, uint8_t escape) {
#if defined(__SSE2__) && UINTPTR_MAX > 0xFFFFFFFFu
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(escape));
    BlockMask mask = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        mask |= static_cast<BlockMask>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
                << (16 * i);
    }
    return mask;
#else
    constexpr ScanWord lows = static_cast<ScanWord>(kOnes * 0x7F);
    const ScanWord pattern = static_cast<ScanWord>(kOnes) * escape;
    BlockMask mask = 0;
    for (int32_t w = 0; w < 8; ++w) {
        ScanWord x;
        std::memcpy(&x, p + w * kScanBytes, kScanBytes);
        x ^= pattern;
        // Exactly the zero bytes of x get their top bit, moved to bit 8k.
        const ScanWord zeros = (~(((x & lows) + lows) | x | lows)) >> 7;
        // One multiply gathers bit 8k of each byte k into kScanBytes bits
        // side by side (no two products meet, so nothing carries).
        const ScanWord gathered =
            sizeof(ScanWord) == 8 ? static_cast<ScanWord>((static_cast<uint64_t>(zeros) * 0x0002040810204081ull) >> 49)
                                  : static_cast<ScanWord>((static_cast<uint32_t>(zeros) * 0x204081u) >> 21);
        mask |= (gathered & ((ScanWord(1) << kScanBytes) - 1)) << (w * kScanBytes);
    }
    return mask;
#endif
}

// Copies count bytes (any, even 0) 16 at a time: up to 15 bytes more are
// read behind from + count and written behind to + count.
VEL_INLINE void WildCopy(uint8_t* to, const uint8_t* from, int32_t count) {
    int32_t i = 0;
    do {
        uint8_t chunk[16];
        std::memcpy(chunk, from + i, 16);
        std::memcpy(to + i, chunk, 16);
        i += 16;
    } while (i < count);
}

// Copies count bytes (at most 255) from distance behind to[0], as CopyBack
// does, with room for count + 32 bytes from to on.
inline void CopyBackRoomy(uint8_t* to, int32_t distance, int32_t count) {
    if (distance >= 16) {
        // Every 16 bytes read lie wholly behind the 16 written before them.
        uint8_t chunk[16];
        std::memcpy(chunk, to - distance, 16);
        std::memcpy(to, chunk, 16);
        for (int32_t i = 16; i < count; i += 16) {
            std::memcpy(chunk, to + i - distance, 16);
            std::memcpy(to + i, chunk, 16);
        }
    } else {
        CopyBack(to, 0, distance, count, count + 32);
    }
}

} // namespace
} // namespace vel_stage
