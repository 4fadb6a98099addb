// Texts of the statuses, apart from the reader so that the launcher, which
// never shows them, does not carry them.
#include "archive/failure_text.h"

// Maps each CtStatus to a fixed string literal through one switch. Any value that no case names
// falls through to "unknown status", so every input gives a text that stays valid for the whole
// run.
const char* CtStatusText(int32_t status) {
    switch (status) {
    case kStatusSound:
        return "no failure";
    case kRecordContainerEnd:
        return "the walk reached the end of the container";
    case kRecordZeroSize:
        return "a record size of 0 ends the walk";
    case kRecordOffsetOutside:
        return "the first record offset lies outside the container";
    case kRecordHeaderCut:
        return "a record header is cut by the end of the container";
    // This text, like those of kRecordNegativeData and kStatusUnknownMethod, has no subject of its
    // own.
    case kRecordSizeOutside:
        return "runs outside the container";
    case kRecordTextsOutside:
        return "name and info lengths do not fit in the record";
    case kRecordNegativeData:
        return "is negative";
    case kRecordDirtyPadding:
        return "bytes other than zero lie behind the end marker";
    case kRecordUnreadable:
        return "the container could not be read";
    case kStatusBadCheckword:
        return "checkword does not match: the record is damaged";
    case kStatusUnknownMethod:
        return "is unknown";
    case kStatusCapacityShort:
        return "the buffer is smaller than the data size";
    case kStatusDataNotRead:
        return "the data was not read";
    case kCodeRankFourZeros:
        return "four zero prefix bits before the last byte";
    case kCodeRankShortHeader:
        return "rank-code data shorter than its header";
    case kCodeRankValuePastEnd:
        return "rank-code value bits past the coded data";
    // CtRankDecoder::DecodeAll sets this code when the capacity is filled and one more symbol
    // still decodes.
    case kCodeRankOutputFull:
        return "more rank-code symbols than the capacity";
    case kCodeBackRefTooFar:
        return "back-reference distance beyond the bytes produced";
    case kCodeStreamShortHeader:
        return "stream shorter than its flags and escape bytes";
    case kCodeRankBadIndex:
        return "rank index 256 or more";
    case kCodeRankBadWidth:
        return "rank-code width above 8";
    case kCodeEscapeTruncated:
        return "input ends inside an escape sequence";
    case kCodeBackRefOverflow:
        return "back-reference output passes its area";
    case kCodeRunOverflow:
        return "run-length output passes the capacity";
    case kCodeCopyOverflow:
        return "plain copy passes the capacity";
    case kCodeNoScratch:
        return "no scratch area could be obtained";
    case kCodeBadArgument:
        return "negative length or capacity, or no source";
    // This is not a refusal of the stream. CtDecompressStream and CtStreamFeed::End give it when
    // the sink returned 0.
    case kCodeSinkStopped:
        return "the receiver of the restored pieces stopped";
    case kNameEmpty:
        return "name is empty";
    case kNameDotFolder:
        return "name is \".\" or \"..\"";
    // 63 is kEntryNameMaxBytes. The static_assert in archive/format.h stops the build if that
    // constant changes while this text stays.
    case kNameTooLong:
        return "name is longer than 63 bytes";
    case kNameControl:
        return "name holds a control character";
    case kNameReserved:
        // These are the same nine bytes that IsReservedByte refuses.
        return "name holds one of \\ / : \" < > | ? *";
    case kNameTrailingDotOrBlank:
        return "name ends in a dot or a blank";
    case kNameDevice:
        return "name is a Windows device name";
    // Repeats are found across a whole payload by CtNameKeys::FindRepeats, never by
    // CtCheckEntryName on a single name.
    case kNameRepeated:
        return "name is the same file as an earlier entry's on Windows";
    }
    return "unknown status";
}
