/*
 * Walks a container's records one at a time, checking each header against the container's bounds
 * before handing it out, and turns sound records into views whose name, info and stored pointers
 * point into the caller's buffer. ContainerWalk keeps an offset that starts at the first record's
 * offset and advances by each record's size. Once a call ends the walk (end, zero size or broken
 * record), every later call returns kEnd. RecordName, RecordInfo and DecodeRecord work on views
 * from Next, so the container's bytes must stay alive while they are used.
 */
#include "tools/velpack/container_reader.h"

#include "archive/archive.h"
#include "archive/decompress.h"
#include "archive/failure_text.h"
#include "archive/format.h"

#include <algorithm>

namespace velpack {
namespace {

using namespace vel_format;

// Cuts the text to capacity - 1 bytes, as the launcher reads it, and inverting flips every bit of
// each byte. With capacity 256 and length 300, 255 bytes are kept; a negative length gives an
// empty string.
std::string ReadText(const uint8_t* bytes, int32_t length, bool inverted, int capacity) {
    int32_t count = std::min(length, static_cast<int32_t>(capacity - 1));
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(count, 0)));
    if (inverted) {
        for (char& c : out) {
            c = static_cast<char>(~c);
        }
    }
    return out;
}

} // namespace

uint32_t RecordCheckword(const uint8_t* record, int32_t size) {
    return CtRecordCheckword(record, size);
}

ContainerWalk::ContainerWalk(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {
    // Too short to read the first record's offset from: the walk ends at once, and all its bytes
    // count as leftover.
    if (size_ < 4) {
        done_ = true;
        leftover_ = size_;
        return;
    }
    offset_ = CtFirstRecordOffset(data_);
}

WalkResult ContainerWalk::Next(RecordView* record, std::string* problem) {
    if (done_) {
        return WalkResult::kEnd;
    }
    // Set first so that every early return below leaves the walk finished; only a sound record
    // clears it again.
    done_ = true; // until the record proves sound
    CtRecordCheck check = CtCheckRecordAt(data_, size_, offset_);
    // A negative data size passes the record check but cannot size a buffer, so it is reported as
    // a broken record here.
    if (check == kRecordSound && CtArchiveEntry(data_ + offset_).DataSize() < 0) {
        check = kRecordNegativeData;
    }
    switch (check) {
    case kRecordSound:
        break;
    case kRecordContainerEnd:
    case kRecordHeaderCut:
        // The launcher reads no header that does not fit; the rest is told.
        leftover_ = size_ - offset_;
        return WalkResult::kEnd;
    // These end the walk with no leftover counted.
    case kRecordZeroSize:
    case kRecordDirtyPadding:
        return WalkResult::kEnd;
    case kRecordSizeOutside:
        *problem = "record size " + std::to_string(CtArchiveEntry(data_ + offset_).RecordSize()) + " " +
                   CtRecordCheckText(check);
        return WalkResult::kBroken;
    case kRecordNegativeData:
        *problem =
            "data size " + std::to_string(CtArchiveEntry(data_ + offset_).DataSize()) + " " + CtRecordCheckText(check);
        return WalkResult::kBroken;
    case kRecordOffsetOutside:
    case kRecordTextsOutside:
        *problem = CtRecordCheckText(check);
        return WalkResult::kBroken;
    }
    const uint8_t* at = data_ + offset_;
    CtArchiveEntry entry(at);
    RecordView r;
    r.index = index_;
    r.offset = static_cast<int32_t>(offset_);
    r.size = entry.RecordSize();
    r.checkword = static_cast<uint32_t>(entry.StoredCheckword());
    r.method = entry.Method();
    r.nameLength = entry.NameLength();
    r.infoLength = entry.InfoLength();
    r.dataSize = entry.DataSize();
    done_ = false;
    // Name, info and stored bytes follow the header in that order. The stored length is what
    // remains of the record: size 100, name 10 and info 20 leave 70 - kRecordHeaderSize stored
    // bytes.
    r.name = at + kRecordHeaderSize;
    r.info = r.name + r.nameLength;
    r.stored = r.info + r.infoLength;
    r.storedLength = r.size - kRecordHeaderSize - r.nameLength - r.infoLength;
    // Moves past the whole record, so the next call checks the header right behind it.
    offset_ += r.size;
    ++index_;
    *record = r;
    return WalkResult::kEntry;
}

std::string RecordName(const RecordView& r) {
    // The invert bit of the method decides whether the stored text is flipped back.
    return ReadText(r.name, r.nameLength, (r.method & kMethodInvertBit) != 0, kEntryNameCapacity);
}

std::string RecordInfo(const RecordView& r) {
    return ReadText(r.info, r.infoLength, (r.method & kMethodInvertBit) != 0, kInfoTextCapacity);
}

bool DecodeRecord(const RecordView& r, Bytes* data, std::string* reason) {
    // Sized and zeroed first, so that on failure data still holds dataSize zero bytes.
    data->assign(static_cast<size_t>(r.dataSize), 0);
    switch (r.method) {
    case kMethodPlain:
    case kMethodInverted: {
        if (r.storedLength != r.dataSize) {
            // The launcher would copy what is there and leave the rest zero.
            *reason = "stored size " + std::to_string(r.storedLength) + " differs from data size " +
                      std::to_string(r.dataSize);
            return false;
        }
        // A mask of 0x00 copies the bytes unchanged, and 0xFF flips every bit.
        uint8_t mask = r.method == kMethodInverted ? 0xFF : 0x00;
        for (int32_t i = 0; i < r.dataSize; ++i) {
            (*data)[static_cast<size_t>(i)] = static_cast<uint8_t>(r.stored[i] ^ mask);
        }
        return true;
    }
    case kMethodCompressed:
    case kMethodCompressedInverted: {
        int32_t code = 0;
        // Spare room so that a stream restoring to more than the data size
        // is told apart from one of the right size.
        Bytes buffer(static_cast<size_t>(r.dataSize) + 1, 0);
        int32_t produced = CtDecompress(r.stored, r.storedLength, buffer.data(), r.dataSize, &code);
        // A nonzero code is a decoder failure, described by CtCompressCodeText.
        if (code != 0) {
            *reason = "compressed data does not restore (code " + std::to_string(code) + ": " +
                      CtCompressCodeText(code) + ")";
            return false;
        }
        if (produced != r.dataSize) {
            *reason =
                "compressed data restores to " + std::to_string(produced) + " bytes, not " + std::to_string(r.dataSize);
            return false;
        }
        // Only the first dataSize bytes are copied; the spare byte is left behind.
        std::copy(buffer.begin(), buffer.begin() + r.dataSize, data->begin());
        return true;
    }
    default:
        *reason = "storage method " + std::to_string(r.method) + " is unknown";
        return false;
    }
}

} // namespace velpack
