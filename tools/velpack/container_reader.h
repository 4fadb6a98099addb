// Walking payload containers back with the launcher's rules, bounded to the
// container's bytes, and restoring their records.
#pragma once
#include "tools/velpack/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velpack {

// Checkword of a record: over the bytes behind the header, weights 1..16,
// plus the size, method and text lengths, all inverted. record holds size
// bytes (size >= 24).
uint32_t RecordCheckword(const uint8_t* record, int32_t size);

// One record as found by the walk; pointers into the container.
struct RecordView {
    int index = 0;
    int32_t offset = 0;
    int32_t size = 0;
    uint32_t checkword = 0;
    int32_t method = 0;
    int32_t dataSize = 0;
    const uint8_t* name = nullptr;
    int32_t nameLength = 0;
    const uint8_t* info = nullptr;
    int32_t infoLength = 0;
    const uint8_t* stored = nullptr;
    int32_t storedLength = 0;
};

enum class WalkResult { kEntry, kEnd, kBroken };

// Walks records like the launcher: stops at a record size of 0 or when a
// header no longer fits. A record that leaves the container, or whose text
// lengths do not fit inside it, is kBroken (the launcher would read outside).
class ContainerWalk {
  public:
    ContainerWalk(const uint8_t* data, size_t size);
    WalkResult Next(RecordView* record, std::string* problem);
    // Bytes behind the last record that are not a whole record (0 when the
    // walk ended exactly at the end or at a record size of 0).
    int64_t Leftover() const { return leftover_; }

  private:
    const uint8_t* data_;
    int64_t size_;
    int64_t offset_ = 0;
    int index_ = 0;
    bool done_ = false;
    int64_t leftover_ = 0;
};

// Texts of a record as the launcher reads them: inverted for odd methods,
// at most capacity - 1 bytes.
std::string RecordName(const RecordView& record);
std::string RecordInfo(const RecordView& record);

// Restores the record's data. False with a reason when the method is
// unknown or the stream does not restore to exactly the data size.
bool DecodeRecord(const RecordView& record, Bytes* data, std::string* reason);

} // namespace velpack
