/*
 * Reads payload containers back the way the launcher does, from memory or from a stretch of a
 * file. PayloadSource hands out byte ranges, in place when the container is in memory, else read
 * into a caller's buffer; ContainerWalk drives a CtRecordWalk over it and turns each sound header
 * into a RecordView whose texts are cut to what the launcher reads. A record's data is then
 * restored either whole by DecodeRecord, which needs the stored pointer only a memory source
 * gives, or by CheckRecord, which reads it piece by piece, adds up its checkword and streams
 * restored bytes to a sink.
 */
#include "tools/velpack/payload/container_reader.h"

#include "archive/archive.h"
#include "archive/decompress.h"
#include "archive/failure_text.h"
#include "archive/format.h"
#include "archive/record_walk.h"
#include "tools/velpack/io/files.h"

#include <algorithm>

namespace velpack {
namespace {

using namespace vel_format;

// The bytes of a text the launcher reads: at most capacity - 1.
size_t TextCount(int32_t length, int capacity) {
    // Clamps the stored length to 0..capacity-1: with capacity 64, a length of 100 gives 63 and a
    // length of -5 gives 0.
    return static_cast<size_t>(std::max(std::min(length, static_cast<int32_t>(capacity - 1)), 0));
}

std::string ReadText(const std::string& stored, bool inverted) {
    std::string out = stored;
    // Records whose method has the invert bit store their texts with every bit flipped; flipping
    // again gives the text back.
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

const uint8_t* PayloadSource::At(int64_t offset, size_t length, uint8_t* buffer, std::string* error) const {
    if (data_ != nullptr) {
        // In memory the range is returned in place and buffer is left untouched.
        return data_ + offset;
    }
    // From a file the range lies base_ bytes into it; a failed read leaves its message in error
    // and gives null.
    return file_->ReadAt(base_ + static_cast<uint64_t>(offset), buffer, length, error) ? buffer : nullptr;
}

bool PayloadSource::ReadAll(Bytes* bytes, std::string* error) const {
    bytes->resize(static_cast<size_t>(size_));
    const uint8_t* at = At(0, bytes->size(), bytes->data(), error);
    // A memory source returns a pointer into its own data, not into bytes, so the bytes are
    // copied; a file source has already read straight into bytes.
    if (at != nullptr && at != bytes->data()) {
        std::copy(at, at + size_, bytes->begin());
    }
    return at != nullptr;
}

ContainerWalk::ContainerWalk(const PayloadSource& source)
    : source_(source), size_(source.Size()),
      walk_(source.Memory() != nullptr ? CtRecordWalk(source.Memory(), size_) : CtRecordWalk(Read, this, size_)) {
    // Fewer bytes than the head: nothing the launcher would read, all left over.
    if (size_ < 4) {
        done_ = true;
        leftover_ = size_;
    }
}

const uint8_t* ContainerWalk::Read(void* walk, int64_t offset, int32_t length, uint8_t* buffer) {
    ContainerWalk* self = static_cast<ContainerWalk*>(walk);
    // Any message from a failed file read is kept in unread_, so Next can report it when the walk
    // answers kRecordUnreadable.
    return self->source_.At(offset, static_cast<size_t>(length), buffer, &self->unread_);
}

WalkResult ContainerWalk::Next(RecordView* record, std::string* problem) {
    if (done_) {
        return WalkResult::kEnd;
    }
    // Every early return below ends the walk for good; only a record that passes all checks clears
    // done_ again before returning.
    done_ = true; // until the record proves sound
    CtStatus check = walk_.Next();
    const int64_t offset = walk_.Offset();
    const uint8_t* at = walk_.Header();
    // A header that the walk accepts but whose data size is negative is turned into its own
    // status, so it is reported with the size.
    if (check == kRecordSound && CtArchiveEntry(at).DataSize() < 0) {
        check = kRecordNegativeData;
    }
    switch (check) {
    case kRecordSound:
        break;
    case kRecordContainerEnd:
    case kRecordHeaderCut:
        // The launcher reads no header that does not fit; the rest is told.
        leftover_ = size_ - offset;
        return WalkResult::kEnd;
    case kRecordZeroSize:
        // A record size of 0 ends the walk with leftover left at 0.
        return WalkResult::kEnd;
    case kRecordUnreadable:
        *problem = unread_;
        return WalkResult::kBroken;
    case kRecordSizeOutside:
        *problem = "record size " + std::to_string(CtArchiveEntry(at).RecordSize()) + " " + CtStatusText(check);
        return WalkResult::kBroken;
    case kRecordNegativeData:
        *problem = "data size " + std::to_string(CtArchiveEntry(at).DataSize()) + " " + CtStatusText(check);
        return WalkResult::kBroken;
    default:
        // A bad first offset, texts that do not fit, or bytes other than
        // zero behind the end marker (the marker's own header included).
        *problem = CtStatusText(check);
        return WalkResult::kBroken;
    }
    CtArchiveEntry entry(at);
    RecordView r;
    // The walk's count already includes this record, so indexes start at 0.
    r.index = walk_.Count() - 1;
    r.offset = offset;
    r.size = entry.RecordSize();
    r.checkword = static_cast<uint32_t>(entry.StoredCheckword());
    r.method = entry.Method();
    r.nameLength = entry.NameLength();
    r.infoLength = entry.InfoLength();
    r.dataSize = entry.DataSize();
    // Stored bytes are what remains of the record after the header and both texts, whatever their
    // lengths.
    r.storedLength = r.size - kRecordHeaderSize - r.nameLength - r.infoLength;
    const int64_t nameAt = offset + kRecordHeaderSize;
    const int64_t infoAt = nameAt + r.nameLength;
    // One buffer serves both texts: the name is copied into r.name before the info read may
    // overwrite it.
    uint8_t text[kInfoTextCapacity];
    const uint8_t* name = source_.At(nameAt, TextCount(r.nameLength, kEntryNameCapacity), text, problem);
    if (name == nullptr) {
        return WalkResult::kBroken;
    }
    r.name.assign(reinterpret_cast<const char*>(name), TextCount(r.nameLength, kEntryNameCapacity));
    const uint8_t* info = source_.At(infoAt, TextCount(r.infoLength, kInfoTextCapacity), text, problem);
    if (info == nullptr) {
        return WalkResult::kBroken;
    }
    r.info.assign(reinterpret_cast<const char*>(info), TextCount(r.infoLength, kInfoTextCapacity));
    if (source_.Memory() != nullptr) {
        // Only a memory source yields a stored pointer; for a file it stays null, and such records
        // are restored through CheckRecord instead.
        r.stored = source_.Memory() + infoAt + r.infoLength;
    }
    done_ = false;
    *record = r;
    return WalkResult::kEntry;
}

std::string RecordName(const RecordView& r) {
    return ReadText(r.name, (r.method & kMethodInvertBit) != 0);
}

std::string RecordInfo(const RecordView& r) {
    return ReadText(r.info, (r.method & kMethodInvertBit) != 0);
}

namespace {

// Why the record's data cannot be restored, known before reading it: a size
// the launcher has no room for, an unknown method, or plain data whose stored
// size differs from its size.
std::string ReasonBeforeData(const RecordView& r) {
    // Checks run in order: size limit, then method, then the plain-size match, so the first
    // failing one gives the reason.
    if (r.dataSize > kEntryDataSizeMax) {
        return "data size " + std::to_string(r.dataSize) + " is larger than the launcher can write (at most " +
               std::to_string(kEntryDataSizeMax) + ")";
    }
    if (r.method < kMethodPlain || r.method > kMethodMax) {
        return "storage method " + std::to_string(r.method) + " " + CtStatusText(kStatusUnknownMethod);
    }
    if ((r.method == kMethodPlain || r.method == kMethodInverted) && r.storedLength != r.dataSize) {
        // The launcher would copy what is there and leave the rest zero.
        return "stored size " + std::to_string(r.storedLength) + " differs from data size " +
               std::to_string(r.dataSize);
    }
    return std::string();
}

// Why a compressed stream did not restore to the data size, or empty.
std::string RestoreReason(int32_t code, int32_t produced, int32_t dataSize) {
    if (code != 0) {
        return "compressed data does not restore (code " + std::to_string(code) + ": " + CtStatusText(code) + ")";
    }
    if (produced != dataSize) {
        return "compressed data restores to " + std::to_string(produced) + " bytes, not " + std::to_string(dataSize);
    }
    return std::string();
}

int ToSink(void* object, const uint8_t* bytes, int32_t length) {
    const DataSink& sink = *static_cast<const DataSink*>(object);
    // An empty sink takes everything; the answer is 1 or 0 for the decompressor's callback.
    return !sink || sink(bytes, static_cast<size_t>(length)) ? 1 : 0;
}

} // namespace

bool DecodeRecord(const RecordView& r, Bytes* data, std::string* reason) {
    *reason = ReasonBeforeData(r);
    if (!reason->empty()) {
        data->clear();
        return false;
    }
    // The output is sized and zeroed first, so the plain path can write each byte by index.
    data->assign(static_cast<size_t>(r.dataSize), 0);
    if (r.method == kMethodPlain || r.method == kMethodInverted) {
        // A mask of 0xFF undoes inversion; 0x00 copies the bytes as stored.
        uint8_t mask = r.method == kMethodInverted ? 0xFF : 0x00;
        for (int32_t i = 0; i < r.dataSize; ++i) {
            (*data)[static_cast<size_t>(i)] = static_cast<uint8_t>(r.stored[i] ^ mask);
        }
        return true;
    }
    int32_t code = 0;
    // Spare room so that a stream restoring to more than the data size
    // is told apart from one of the right size.
    Bytes buffer(static_cast<size_t>(r.dataSize) + 1, 0);
    int32_t produced = CtDecompress(r.stored, r.storedLength, buffer.data(), r.dataSize, &code);
    *reason = RestoreReason(code, produced, r.dataSize);
    if (!reason->empty()) {
        return false;
    }
    // Only the first dataSize bytes are copied; the spare byte exists just for the check above.
    std::copy(buffer.begin(), buffer.begin() + r.dataSize, data->begin());
    return true;
}

RecordState CheckRecord(const PayloadSource& source, const RecordView& r, bool decode, const DataSink& sink,
                        size_t pieceBytes, std::string* reason) {
    uint8_t headerBuffer[kRecordHeaderSize];
    // The header is read once up front and used only for the final checkword.
    const uint8_t* header = source.At(r.offset, sizeof headerBuffer, headerBuffer, reason);
    if (header == nullptr) {
        return RecordState::kUnreadable;
    }
    const std::string before = decode ? ReasonBeforeData(r) : std::string();
    // A record with a reason known before its data is still read in full for its checkword, but
    // nothing is restored or sent to the sink.
    const bool restoring = decode && before.empty();
    const bool compressed = r.method == kMethodCompressed || r.method == kMethodCompressedInverted;
    std::unique_ptr<CtStreamFeed> feed;
    if (restoring && compressed) {
        // Compressed records are restored by the feed, which hands its output to the sink through
        // ToSink.
        feed = std::make_unique<CtStreamFeed>(r.dataSize, ToSink, const_cast<DataSink*>(&sink));
    }
    // The mask serves the uncompressed path only; compressed records go through the feed instead.
    const uint8_t mask = r.method == kMethodInverted ? 0xFF : 0x00;
    // Behind the header: the texts, then the stored bytes.
    const int64_t length = r.size - kRecordHeaderSize;
    // Offsets here count from the end of the header: the texts come first and the stored bytes
    // start at storedAt.
    const int64_t storedAt = length - r.storedLength;
    pieceBytes = std::max<size_t>(pieceBytes, 1);
    // Only a file source needs a buffer, no larger than one piece or the whole record; a memory
    // source gives pointers in place.
    Bytes buffer(source.Memory() != nullptr ? 0 : static_cast<size_t>(std::min<int64_t>(length, pieceBytes)));
    Bytes flipped;
    bool going = true; // the sink still takes bytes
    uint32_t sum = 0;
    for (int64_t done = 0; done < length;) {
        // Each piece is pieceBytes long except the last: 2.5 MiB behind the header with 1 MiB
        // pieces reads 1, 1 and 0.5 MiB.
        const size_t n = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(pieceBytes)));
        const uint8_t* piece = source.At(r.offset + kRecordHeaderSize + done, n, buffer.data(), reason);
        if (piece == nullptr) {
            return RecordState::kUnreadable;
        }
        // The sum is taken at the piece's offset, so byte weights continue across pieces as if the
        // record were summed in one go.
        sum += CtCheckwordSumAt(piece, static_cast<int32_t>(n), static_cast<int32_t>(done));
        // Skips the text bytes in a piece: with storedAt 30, the first 1 MiB piece feeds from byte
        // 30 on, later pieces from their start.
        const int64_t from = std::max(done, storedAt);
        if (restoring && going && from < done + static_cast<int64_t>(n)) {
            const uint8_t* stored = piece + (from - done);
            const size_t count = static_cast<size_t>(done + static_cast<int64_t>(n) - from);
            if (feed) {
                // When the feed's sink stops, feeding ends but reading goes on to finish the
                // checkword; End then reports the stop.
                going = feed->Feed(stored, static_cast<int32_t>(count));
            } else if (mask != 0) {
                flipped.resize(count);
                for (size_t i = 0; i < count; ++i) {
                    flipped[i] = static_cast<uint8_t>(stored[i] ^ mask);
                }
                // An uncompressed record stops at once when the sink refuses, without checking the
                // checkword.
                going = !sink || sink(flipped.data(), count);
                if (!going) {
                    return RecordState::kStopped;
                }
            } else {
                going = !sink || sink(stored, count);
                if (!going) {
                    return RecordState::kStopped;
                }
            }
        }
        done += static_cast<int64_t>(n);
    }
    // A wrong checkword is reported ahead of any data problem.
    if (CtRecordCheckwordOfSum(header, r.size, sum) != r.checkword) {
        return RecordState::kBadCheckword;
    }
    if (!decode) {
        return RecordState::kSound;
    }
    *reason = before;
    if (feed) {
        const int32_t code = feed->End();
        if (code == kCodeSinkStopped) {
            return RecordState::kStopped;
        }
        *reason = RestoreReason(code, feed->Delivered(), r.dataSize);
    }
    // kBadData carries either the reason known before reading or the feed's restore reason.
    return reason->empty() ? RecordState::kSound : RecordState::kBadData;
}

} // namespace velpack
