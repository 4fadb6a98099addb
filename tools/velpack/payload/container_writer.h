// Writing payload containers from files, entries compressed on worker
// threads and written in order.
#pragma once
#include "tools/encoder/block_stream.h"
#include "tools/velpack/io/bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velpack {

// One file to pack. name is the entry name as stored (Windows-1252, already
// checked); source names the file in messages.
struct PackEntry {
    std::string name;
    Bytes data;            // unless read while packing (ContainerIo::load)
    uint64_t size = 0;     // the file's size when listed, for the work taken ahead and the progress
    uint64_t fileTime = 0; // last-write time, 100 ns units since 1601 (UTC)
    std::string source;
};

// Entries up to this size are encoded whole, in about 2.5 times their size.
constexpr uint64_t kBlocksFrom = 8u << 20;

struct PackOptions {
    int level = 9;       // compression level, 1 (fastest) to 9 (smallest)
    bool invert = false; // methods 1 and 3: texts (and stored data of 1) inverted
    bool store = false;  // never compress
    int threads = 0;     // 0: all cores
    // Entries larger than this are read and encoded a block of blockBytes at
    // a time (ContainerIo::readPieces), so that a worker's memory does not
    // grow with the entry.
    uint64_t blocksFrom = kBlocksFrom;
    size_t blockBytes = vel_encode::kDefaultBlockBytes;
    // Called once an entry is compressed or stored (by its index), from the
    // worker threads: it must be safe to call from several at once.
    std::function<void(size_t)> onStored;
};

// Where a container's entries come from and where its bytes go.
struct ContainerIo {
    // Reads entry i's data (from worker threads); when empty, each entry's
    // data is taken as it stands.
    std::function<bool(size_t index, Bytes* data, std::string* error)> load;
    // Reads entry i from its start in pieces of exactly `piece` bytes (the
    // last one shorter) handed to take, as often as asked (from worker
    // threads and the calling thread); false when reading failed (with the
    // message) or take returned false. Without it, with load set, every entry
    // is read whole.
    std::function<bool(size_t index, size_t piece, const vel_encode::TakeBytes& take, std::string* error)> readPieces;
    // Takes the container's bytes in order (from the calling thread).
    std::function<bool(const uint8_t* bytes, size_t size, std::string* error)> write;
    // Rewrites bytes written earlier, written as zeros (a large entry's
    // checkword, known once its stored bytes are out), at an offset from
    // the container's start.
    std::function<bool(uint64_t at, const uint8_t* bytes, size_t size, std::string* error)> patch;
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

} // namespace velpack
