// Payload containers: writing them from files and walking them back with
// the launcher's rules, bounded to the container's bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velpack {

using Bytes = std::vector<uint8_t>;

// One file to pack. name is the entry name as stored (Windows-1252, already
// checked); source names the file in messages.
struct PackEntry {
    std::string name;
    Bytes data;            // unless read while packing (ContainerIo::load)
    uint64_t size = 0;     // the file's size when listed, for the work taken ahead and the progress
    uint64_t fileTime = 0; // last-write time, 100 ns units since 1601 (UTC)
    std::string source;
};

struct PackOptions {
    int level = 9;       // compression level, 1 (fastest) to 9 (smallest)
    bool invert = false; // methods 1 and 3: texts (and stored data of 1) inverted
    bool store = false;  // never compress
    int threads = 0;     // 0: all cores
    // Called once an entry is compressed or stored (by its index), from the
    // worker threads: it must be safe to call from several at once.
    std::function<void(size_t)> onStored;
};

// The info text of an entry: a first line and the two time keys.
std::string MakeInfoText(uint64_t fileTime);

// Checkword of a record: over the bytes behind the header, weights 1..16,
// plus the size, method and text lengths, all inverted. record holds size
// bytes (size >= 24).
uint32_t RecordCheckword(const uint8_t* record, int32_t size);

// Where a container's entries come from and where its bytes go.
struct ContainerIo {
    // Reads entry i's data (from worker threads); when empty, each entry's
    // data is taken as it stands.
    std::function<bool(size_t index, Bytes* data, std::string* error)> load;
    // Takes the container's bytes in order (from the calling thread).
    std::function<bool(const uint8_t* bytes, size_t size, std::string* error)> write;
};

// Data that packing workers may take on from the entry being written on,
// per worker thread: memory stays bounded behind an entry that takes long.
constexpr uint64_t kAheadBytesPerThread = 32u << 20;

// Writes the container record by record, entries compressed on
// options.threads workers; the bytes written are counted in written. False
// with a message (naming the file) when an entry cannot be read or written,
// or when an entry or the whole container does not fit the format's 32-bit
// fields; what was written is then a part.
bool WriteContainer(const std::vector<PackEntry>& entries, const PackOptions& options, const ContainerIo& io,
                    uint64_t* written, std::string* error);

// The whole container in memory, the same way.
bool BuildContainer(const std::vector<PackEntry>& entries, const PackOptions& options, Bytes* container,
                    std::string* error);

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

// The last-write time from an info text's keys, read like the launcher
// (keys at a line start, case folded, values wrap modulo 2^32). False when
// neither key is present.
bool InfoFileTime(const std::string& info, uint64_t* fileTime);

// What an info text's time keys make.
enum class InfoTime {
    kNone,    // neither key has a value: the launcher leaves the time alone
    kValid,   // a file time Windows sets
    kInvalid, // a key holds no number, a negative one, or a number past its half
};

// The time keys read as InfoFileTime reads them, and judged: the value of
// each key present is a number within the 15 characters the launcher reads
// (blanks and a plus sign ahead of the digits are read as it reads them), the
// low half at most 4294967295 and the high half at most 2147483647, the
// largest file time Windows accepts; an absent key reads as 0. kInvalid names
// the first bad key and its value in *problem ("DWCL=abc").
InfoTime ReadInfoTime(const std::string& info, uint64_t* fileTime, std::string* problem);

// "YYYY-MM-DDTHH:MM:SSZ" of a file time.
std::string FormatFileTime(uint64_t fileTime);

} // namespace velpack
