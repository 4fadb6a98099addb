// Every answer the payload reader can give, named once: the record walk, the
// entry name rule, an entry's checkword and method, and the restoring of a
// stream. The stream codes keep their numbers, which users read in the
// launcher's log ("code 61"); failure_text.h gives each a line of English.
#pragma once
#include <cstdint>

enum CtStatus : int32_t {
    kStatusSound = 0,

    // The record walk. The launcher's walk ends at kRecordContainerEnd and
    // kRecordZeroSize and refuses the others; the packer reads a cut header
    // as the end too, with the bytes left over.
    kRecordSound = kStatusSound,
    kRecordContainerEnd = 1,  // exactly at the container's end
    kRecordZeroSize = 2,      // a record size of 0: the end marker
    kRecordOffsetOutside = 3, // the offset lies before the start or past the end
    kRecordHeaderCut = 4,     // fewer bytes than a record header remain
    kRecordSizeOutside = 5,   // size below the header or past the container
    kRecordTextsOutside = 6,  // name and info lengths do not fit the record
    kRecordNegativeData = 7,  // a negative data size (only the packer refuses it)
    kRecordDirtyPadding = 8,  // bytes other than zero behind the end marker
    kRecordUnreadable = 9,    // the container's bytes could not be read (a file)

    // An entry, once its record is found.
    kStatusBadCheckword = 10,  // the checkword does not hold: nothing is read
    kStatusUnknownMethod = 11, // a storage method above 3: no data
    kStatusCapacityShort = 12, // the buffer is smaller than the data size: no data
    kStatusDataNotRead = 13,   // the data step was not asked for

    // Restoring a compressed stream: 21..61 are the stages' own checks of the
    // coded data; 70 and up refuse malformed streams that would otherwise
    // read or write outside their areas.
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

    // The entry name rule: which names may become a file of the temporary
    // folder on Windows.
    kNameSound = kStatusSound,
    kNameEmpty = 90,              // no byte at all
    kNameDotFolder = 91,          // "." or "..": the folder itself or its parent
    kNameTooLong = 92,            // more than vel_format::kEntryNameMaxBytes bytes
    kNameControl = 93,            // a byte below 32, or 127
    kNameReserved = 94,           // one of \ / : " < > | ? *
    kNameTrailingDotOrBlank = 95, // Windows drops it and writes another name
    kNameDevice = 96,             // CON, PRN, AUX, NUL, COM1-9, LPT1-9 (any case, any extension)
    kNameRepeated = 97,           // Windows takes it for an earlier entry's name
};

// 1 for a refusal of the stream itself (not a receiver that stopped).
inline int CtIsStreamRefusal(int32_t status) {
    return status >= kCodeRankFourZeros && status < kCodeSinkStopped;
}
