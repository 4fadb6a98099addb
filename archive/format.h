// Every constant of the payload format, shared by the reader and the packer.
#pragma once
#include "archive/status.h"

#include <cstdint>

namespace vel_format {

// Resource that carries the payload in a setup program.
inline constexpr char kPayloadResourceType[] = "EXE_DATA";
inline constexpr int kPayloadResourceId = 1;

// Container: a 32-bit offset of record 0, then the records back to back.
// Payloads made by the packer have a 272-byte head (the offset, then zeros).
inline constexpr int32_t kContainerHeadSize = 272;

// Entry record header: six little-endian signed 32-bit fields.
inline constexpr int32_t kRecordHeaderSize = 24;
inline constexpr int32_t kRecordSizeOffset = 0;
inline constexpr int32_t kRecordCheckwordOffset = 4;
inline constexpr int32_t kRecordMethodOffset = 8;
inline constexpr int32_t kRecordNameLengthOffset = 12;
inline constexpr int32_t kRecordInfoLengthOffset = 16;
inline constexpr int32_t kRecordDataSizeOffset = 20;
// Checkword weights run 1..16 over the bytes behind the header.
inline constexpr int32_t kCheckwordWeightPeriod = 16;

// Storage methods: bit 0 inverts texts (and stored data of method 1).
enum StorageMethod : int32_t {
    kMethodPlain = 0,
    kMethodInverted = 1,
    kMethodCompressed = 2,
    kMethodCompressedInverted = 3,
};
inline constexpr int32_t kMethodInvertBit = 1;
inline constexpr int32_t kMethodMax = 3;

// Capacities of the launcher's texts for entry names and info texts.
inline constexpr int kEntryNameCapacity = 64;
inline constexpr int kInfoTextCapacity = 128;
// The longest entry name, in bytes, that the launcher reads whole.
inline constexpr int kEntryNameMaxBytes = kEntryNameCapacity - 1;
// The launcher's and the packer's texts of a too-long name say it in figures.
static_assert(kEntryNameMaxBytes == 63, "the too-long name texts name 63 bytes");
// The largest entry data size the launcher accepts: it reads a description
// into a block of the data size plus kEntryBlockSlack zero bytes, whose size
// must still fit a signed 32-bit number.
inline constexpr int32_t kEntryBlockSlack = 10;
inline constexpr int32_t kEntryDataSizeMax = 0x7FFFFFFF - kEntryBlockSlack;

// Compressed stream: flags byte, then R (run flag) and E (back-ref flag).
inline constexpr uint8_t kFlagRankCode = 0x10;
inline constexpr uint8_t kFlagRunLength = 0x20;
inline constexpr uint8_t kFlagBackRef = 0x40;
// Distances and counts are single bytes: a back reference reaches at most
// kBackRefWindow bytes behind the output (distance 0 copies zeros), and a
// back reference's length and a run's count are at most kStageMaxCount.
inline constexpr int kBackRefWindow = 255;
inline constexpr int kStageMaxCount = 255;
// The back-reference stage may produce capacity + this many bytes (the run-
// length stage can take some back).
inline constexpr int32_t kScratchSlack = 256;

// Rank-code stage: widths byte (w0 high nibble, w1 low), w2, symbol count
// (0 means 256), then the symbol table; class 3 always has 8 value bits.
inline constexpr int32_t kRankHeaderFixed = 3;
inline constexpr int kRankClasses = 4;
inline constexpr int kRankClass3Width = 8;
inline constexpr int kRankMaxWidth = 8;
inline constexpr int kRankSymbols = 256;

} // namespace vel_format
