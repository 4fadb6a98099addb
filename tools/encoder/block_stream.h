// Encoding a large entry block by block: the entry is read several times
// from its start, a block at a time, and never held whole. The first reads
// only count (the escapes, the rank code's table and the stream's exact size
// come from the counts); the last one makes the stream and checks each piece
// with the launcher's streaming restore as it goes out. The stages are those
// of EncodeStream; each block's run-length stage ends its pending run and each
// block's references reach no further back than the block's first byte
// (optimal parsing: 255 bytes into the block before), so blocks cost a few
// bytes each. Within a reading, the blocks' references are made on several
// threads at once and taken in order, so the stream does not depend on them.
#pragma once
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vel_encode {

// Blocks of 4 MiB: the memory of a block being parsed is about eight
// blocks (its bytes, their references and the parse's tables).
constexpr size_t kDefaultBlockBytes = size_t(4) << 20;

class WorkSlots;

// Takes the bytes of one block, or of one piece of the stream; false stops.
using TakeBytes = std::function<bool(const uint8_t* bytes, size_t size)>;
// One reading of the whole entry from its start: every block in order, each
// of exactly the block size but the last; false when reading failed or take
// returned false.
using ReadPass = std::function<bool(const TakeBytes& take)>;

class BlockEncoder {
  public:
    // size: the entry's bytes; block: the block size (256 bytes or more).
    BlockEncoder(uint64_t size, const EncodeOptions& options, size_t block = kDefaultBlockBytes);

    // The readings parse up to `threads` blocks at once (the calling thread
    // and threads - 1 helpers), each parse holding a place of `slots` when
    // given; no more than `threads` + 1 blocks (1 with one thread) are held
    // between reading and taking. A reading that parses holds a place of
    // `readings` (when given) from start to end: with one place, the blocks
    // of several large entries are never held at once. One thread by default.
    void Share(unsigned threads, WorkSlots* slots = nullptr, WorkSlots* readings = nullptr) {
        threads_ = threads == 0 ? 1 : threads;
        slots_ = slots;
        readings_ = readings;
    }

    // The counting readings; false when one failed or brought another size.
    bool Plan(const ReadPass& read);
    // The exact size of the stream Emit makes, 0 when the entry is better
    // stored (no stream smaller than its bytes, or too large for the format).
    uint64_t StreamSize() const { return streamSize_; }
    // The stream, piece by piece to write. False when reading failed, the
    // bytes differ from the planned ones (the file changed), a piece did not
    // restore to the bytes read, or write returned false.
    bool Emit(const ReadPass& read, const TakeBytes& write);

    // The stages of one reading, as Plan chose them.
    struct Stages {
        size_t minRun = 0; // 0: no run-length stage
        uint8_t run = 0;
        int refs = 0; // 0: none, 1: greedy matching, 2: optimal parsing
        uint8_t escape = 0;
        BytePrices prices{};
    };

  private:
    uint64_t size_;
    EncodeOptions options_;
    size_t block_;
    unsigned threads_ = 1;
    WorkSlots* slots_ = nullptr;
    WorkSlots* readings_ = nullptr;
    uint64_t streamSize_ = 0;
    uint64_t print_ = 0; // fingerprint of the bytes the first reading brought
    // What Plan chose.
    Stages stages_;
    uint8_t flags_ = 0;
    RankPlan plan_; // usable when the rank code is on
};

// The whole stream of data[0..size) made by BlockEncoder with blocks of
// `block` bytes; empty when the data is better stored. For tests and
// benchmarks.
std::vector<uint8_t> EncodeInBlocks(const uint8_t* data, size_t size, const EncodeOptions& options, size_t block);

} // namespace vel_encode
