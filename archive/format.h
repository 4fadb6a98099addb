// Every constant of the payload format, shared by the reader and the packer.
#pragma once
#include <cstdint>

namespace vel_format {

// Resource that carries the payload in a setup program.
inline constexpr char kPayloadResourceType[] = "EXE_DATA";
inline constexpr int kPayloadResourceId = 1;

// Resources every launcher program carries (the packer refuses a stub without
// them): its dialog template, the dialog's picture and its icon group.
inline constexpr char kLauncherDialog[] = "AUTO_ZEP";
inline constexpr char kLauncherBitmap[] = "VEL_L";
inline constexpr char kLauncherIconGroup[] = "G_ICON";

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

// Info text keys of the file's last-write time (Windows FILETIME halves).
inline constexpr char kInfoKeyTimeLow[] = "\r\nDWCL=";
inline constexpr char kInfoKeyTimeHigh[] = "\r\nDWCH=";

} // namespace vel_format

// Failure codes thrown inside the decompressor. 21..61 are the stages' own
// checks of the coded data; the others (70 and up) refuse malformed streams
// that would otherwise read or write outside their areas.
enum CtCompressCode : int32_t {
    kCodeRankFourZeros = 21,     // four zero prefix bits before the last byte
    kCodeRankShortHeader = 22,   // stage data shorter than its header
    kCodeRankValuePastEnd = 24,  // value bits past the coded data
    kCodeRankOutputFull = 25,    // more symbols than the capacity
    kCodeBackRefTooFar = 61,     // distance beyond the bytes produced
    kCodeStreamShortHeader = 70, // source shorter than its flags/escape bytes
    kCodeRankBadIndex = 71,      // rank index 256 or more
    kCodeRankBadWidth = 72,      // a width above 8
    kCodeEscapeTruncated = 73,   // input ends inside an escape sequence
    kCodeBackRefOverflow = 74,   // back-reference output passes its area
    kCodeRunOverflow = 75,       // run-length output passes the capacity
    kCodeCopyOverflow = 76,      // plain copy passes the capacity
    kCodeNoScratch = 77,         // a scratch area could not be obtained
    kCodeBadArgument = 78,       // negative length or capacity, null source
    kCodeSinkStopped = 79,       // the receiver of restored pieces stopped (not a stream fault)
};
