// Walking payload containers back with the launcher's rules, bounded to the
// container's bytes, and restoring their records.
#pragma once
#include "archive/record_walk.h"
#include "tools/velpack/io/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velpack {

class InputFile;

// The largest piece a record is read and restored in: what reading a
// payload holds, whatever the size of the file and its entries.
inline constexpr size_t kReadPieceBytes = size_t(1) << 20;

// The container's bytes wherever they lie: in memory, or a stretch of a file.
class PayloadSource {
  public:
    PayloadSource() = default;
    PayloadSource(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
    PayloadSource(std::shared_ptr<const InputFile> file, uint64_t base, uint64_t size)
        : file_(std::move(file)), base_(base), size_(static_cast<int64_t>(size)) {}

    int64_t Size() const { return size_; }
    // The bytes [offset, offset + length), inside the container: in place when
    // in memory, else read into buffer; null with a message when they cannot be read.
    const uint8_t* At(int64_t offset, size_t length, uint8_t* buffer, std::string* error) const;
    // The container in memory, or null.
    const uint8_t* Memory() const { return data_; }
    // All of the container's bytes.
    bool ReadAll(Bytes* bytes, std::string* error) const;

  private:
    const uint8_t* data_ = nullptr;
    std::shared_ptr<const InputFile> file_;
    uint64_t base_ = 0;
    int64_t size_ = 0;
};

// Checkword of a record: over the bytes behind the header, weights 1..16,
// plus the size, method and text lengths, all inverted. record holds size
// bytes (size >= 24).
uint32_t RecordCheckword(const uint8_t* record, int32_t size);

// One record as found by the walk, with the first bytes of its texts.
struct RecordView {
    int index = 0;
    int64_t offset = 0;
    int32_t size = 0;
    uint32_t checkword = 0;
    int32_t method = 0;
    int32_t dataSize = 0;
    std::string name; // at most the bytes the launcher reads, as stored
    int32_t nameLength = 0;
    std::string info; // likewise
    int32_t infoLength = 0;
    const uint8_t* stored = nullptr; // in the container when it is in memory, else null
    int32_t storedLength = 0;
};

enum class WalkResult { kEntry, kEnd, kBroken };

// Walks records like the launcher: stops at a record size of 0 or when a
// header no longer fits. A record that leaves the container, or whose text
// lengths do not fit inside it, is kBroken (the launcher would read outside),
// and so is an end marker with bytes other than zero behind it.
class ContainerWalk {
  public:
    ContainerWalk(const uint8_t* data, size_t size) : ContainerWalk(PayloadSource(data, size)) {}
    // The source outlives the walk. A part of a file that cannot be read is
    // kBroken with the reading's message.
    explicit ContainerWalk(const PayloadSource& source);
    // The walk reads through a pointer to itself.
    ContainerWalk(const ContainerWalk&) = delete;
    ContainerWalk& operator=(const ContainerWalk&) = delete;
    WalkResult Next(RecordView* record, std::string* problem);
    // Bytes behind the last record that are not a whole record (0 when the
    // walk ended exactly at the end or at a record size of 0).
    int64_t Leftover() const { return leftover_; }

  private:
    static const uint8_t* Read(void* walk, int64_t offset, int32_t length, uint8_t* buffer);

    PayloadSource source_;
    int64_t size_;
    CtRecordWalk walk_;
    std::string unread_; // why a part of the file could not be read
    bool done_ = false;
    int64_t leftover_ = 0;
};

// Texts of a record as the launcher reads them: inverted for odd methods,
// at most capacity - 1 bytes.
std::string RecordName(const RecordView& record);
std::string RecordInfo(const RecordView& record);

// Restores the record's data (a record of a container in memory). False with
// a reason when the data size is more than the launcher can write, the method
// is unknown or the stream does not restore to exactly the data size.
bool DecodeRecord(const RecordView& record, Bytes* data, std::string* reason);

// Takes restored bytes in order; false stops the restoring.
using DataSink = std::function<bool(const uint8_t* bytes, size_t size)>;

enum class RecordState { kSound, kBadCheckword, kBadData, kUnreadable, kStopped };

// Reads a record of the walk from source in pieces of at most pieceBytes
// and checks its checkword; with decode, also restores its data as
// DecodeRecord does, into sink (which may be empty) piece by piece, the
// pieces handed out before the record is known sound. kBadData and
// kUnreadable come with DecodeRecord's reason or the reading's message;
// kStopped when sink returned false.
RecordState CheckRecord(const PayloadSource& source, const RecordView& record, bool decode, const DataSink& sink,
                        size_t pieceBytes, std::string* reason);

} // namespace velpack
