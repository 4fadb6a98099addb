#include "tools/encoder/block_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/format.h"
#include "tools/encoder/verify.h"

namespace vel_encode {

namespace {

// Sizes travel as signed 32-bit values, and the decompressor's scratch areas
// add 256 bytes to the capacity (as for EncodeStream).
constexpr uint64_t kMaxSize =
    static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 2 * vel_format::kScratchSlack;

// Bytes before a block that its references may reach.
constexpr size_t kReach = vel_format::kBackRefWindow;

// What one reading found in the bytes its stages make.
struct Counts {
    Histogram histogram;
    uint64_t size = 0;
    uint8_t last = 0;
    uint64_t read = 0; // the entry's bytes read
};

// The stages of one reading, block by block: runs, then references.
class BlockStages {
  public:
    explicit BlockStages(const BlockEncoder::Stages& stages) : stages_(stages), runs_(stages.run, stages.minRun) {}

    // The bytes the stages make of the next block; valid until the next call.
    std::pair<const uint8_t*, size_t> Next(const uint8_t* data, size_t size) {
        const uint8_t* input = data;
        size_t inputSize = size;
        if (stages_.minRun > 0 || stages_.refs == 2) {
            // The block behind the last bytes before it, which the parse may
            // look back at.
            held_ = std::min(kReach, seg_.size());
            if (held_ > 0)
                std::memmove(seg_.data(), seg_.data() + seg_.size() - held_, held_);
            seg_.resize(held_);
            if (stages_.minRun > 0) {
                runs_.Put(data, size, &seg_);
                runs_.Cut(&seg_);
            } else {
                seg_.insert(seg_.end(), data, data + size);
            }
            input = seg_.data() + held_;
            inputSize = seg_.size() - held_;
        }
        std::pair<const uint8_t*, size_t> out{input, inputSize};
        if (stages_.refs == 1) {
            refs_ = BackRefEncodeGreedy(input, inputSize, stages_.escape, greedyProbes_, lazy_);
            out = {refs_.data(), refs_.size()};
        } else if (stages_.refs == 2) {
            outs_.assign(1, Bytes());
            outs_[0].swap(refs_);
            outs_[0].clear();
            if (inputSize > 0)
                BackRefEncodeSegment(seg_.data(), held_, seg_.size(), {BackRefJob{stages_.escape, stages_.prices}},
                                     &outs_);
            refs_.swap(outs_[0]);
            out = {refs_.data(), refs_.size()};
        }
        return out;
    }

    void Greedy(int probes, bool lazy) {
        greedyProbes_ = probes;
        lazy_ = lazy;
    }

  private:
    BlockEncoder::Stages stages_;
    RunLengthStream runs_;
    int greedyProbes_ = 1;
    bool lazy_ = false;
    Bytes seg_; // [0, held_) the bytes before the block, then the block
    size_t held_ = 0;
    Bytes refs_;
    std::vector<Bytes> outs_;
};

// A fingerprint of the bytes read, to tell that every reading brought the
// same bytes (a file that changed between two readings).
uint64_t Fingerprint(uint64_t h, const uint8_t* data, size_t size) {
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        h = ((h << 5 | h >> 59) ^ word) * kMix;
    }
    for (; i < size; ++i)
        h = ((h << 5 | h >> 59) ^ data[i]) * kMix;
    return h;
}

// Reads the entry once through its stages, handing what they make of each
// block to `take` along with the block; false when reading failed, the
// entry's size differs from `size`, or take returned false.
// The readings after the first must bring the bytes that it brought: its
// fingerprint is kept in *print, and compared with theirs.
template <typename Take>
bool Through(const ReadPass& read, uint64_t size, const BlockEncoder::Stages& stages, const EncodeOptions& options,
             uint64_t* print, bool first, Take take) {
    BlockStages blocks(stages);
    blocks.Greedy(options.greedyProbes, options.lazy);
    uint64_t got = 0;
    uint64_t h = 0;
    const bool ok = read([&](const uint8_t* data, size_t n) {
        got += n;
        if (got > size)
            return false;
        h = Fingerprint(h, data, n);
        const std::pair<const uint8_t*, size_t> out = blocks.Next(data, n);
        return take(data, n, out.first, out.second);
    });
    if (first)
        *print = h;
    return ok && got == size && h == *print;
}

bool CountThrough(const ReadPass& read, uint64_t size, const BlockEncoder::Stages& stages, const EncodeOptions& options,
                  uint64_t* print, bool first, Counts* counts) {
    *counts = Counts();
    return Through(read, size, stages, options, print, first,
                   [&](const uint8_t*, size_t n, const uint8_t* out, size_t outSize) {
                       counts->read += n;
                       AddCounts(out, outSize, &counts->histogram);
                       counts->size += outSize;
                       if (outSize > 0)
                           counts->last = out[outSize - 1];
                       return true;
                   });
}

// The smallest stream found, and how to make it again.
struct Candidate {
    uint64_t size = std::numeric_limits<uint64_t>::max();
    BlockEncoder::Stages stages;
    uint8_t flags = 0;
    RankPlan plan;
};

void Offer(Candidate* best, uint64_t size, const BlockEncoder::Stages& stages, uint8_t flags, const RankPlan* plan) {
    if (size >= best->size)
        return; // the first one offered wins among equals
    best->size = size;
    best->stages = stages;
    best->flags = flags;
    best->plan = plan ? *plan : RankPlan();
}

uint64_t HeaderSize(uint8_t flags) {
    return StreamHeader(flags, 0, 0).size();
}

// The candidates of one stage output: as it is, and its rank code when the
// rank-code stage's output bound allows it.
void OfferBoth(Candidate* best, const Counts& counts, const BlockEncoder::Stages& stages, uint8_t flags,
               uint64_t capacity, bool raw, RankPlan* plan) {
    if (raw)
        Offer(best, HeaderSize(flags) + counts.size, stages, flags, nullptr);
    *plan = RankPlan();
    if (counts.size == 0 || counts.size > capacity)
        return;
    *plan = PlanRank(counts.histogram, counts.last);
    const auto rankFlags = static_cast<uint8_t>(flags | vel_format::kFlagRankCode);
    if (plan->usable)
        Offer(best, HeaderSize(rankFlags) + plan->stageSize, stages, rankFlags, plan);
}

} // namespace

BlockEncoder::BlockEncoder(uint64_t size, const EncodeOptions& options, size_t block)
    : size_(size), options_(options), block_(std::max<size_t>(block, 256)) {}

bool BlockEncoder::Plan(const ReadPass& read) {
    streamSize_ = 0;
    Counts plain;
    if (!CountThrough(read, size_, Stages(), options_, &print_, true, &plain))
        return false;
    if (size_ == 0 || size_ > kMaxSize)
        return true;
    Candidate best;
    Stages stages;
    stages.run = RarestBytes(plain.histogram, 1)[0];
    // One threshold: the search over several belongs to small entries.
    const int threshold = options_.runThresholds.empty() ? 0 : options_.runThresholds[0];
    Counts input = plain;
    if (threshold > 0) {
        stages.minRun = static_cast<size_t>(threshold);
        if (!CountThrough(read, size_, stages, options_, &print_, false, &input))
            return false;
        // Without a run saved, the stage would only cost its header.
        if (input.size >= size_) {
            stages.minRun = 0;
            input = plain;
        }
    }
    const auto runFlag = static_cast<uint8_t>(stages.minRun > 0 ? vel_format::kFlagRunLength : 0);
    RankPlan plan;
    OfferBoth(&best, input, stages, runFlag, size_, runFlag != 0, &plan);
    if (options_.backRefs && input.size <= size_ + vel_format::kScratchSlack) {
        stages.escape = RarestBytes(input.histogram, 1)[0];
        const auto flags = static_cast<uint8_t>(runFlag | vel_format::kFlagBackRef);
        Counts refs;
        if (options_.greedyProbes > 0) {
            stages.refs = 1;
            if (!CountThrough(read, size_, stages, options_, &print_, false, &refs))
                return false;
            OfferBoth(&best, refs, stages, flags, size_, true, &plan);
        } else {
            // Rounds priced by the rank code of the round before; the first
            // by a guess at it (literals as they are, the escape in about one
            // byte of 16), as EncodeStream does.
            stages.refs = 2;
            int passes = std::max(options_.passes, 1);
            stages.prices = FlatPrices();
            if (passes > 1 && input.size >= kGuessPricesFrom) {
                --passes;
                Histogram guessed = input.histogram;
                guessed.count[stages.escape] += input.size / 16;
                stages.prices = RankPrices(PlanRank(guessed, input.last));
            }
            for (int pass = 0; pass < passes; ++pass) {
                if (!CountThrough(read, size_, stages, options_, &print_, false, &refs))
                    return false;
                OfferBoth(&best, refs, stages, flags, size_, true, &plan);
                if (!plan.usable)
                    break;
                const BytePrices next = RankPrices(plan);
                if (std::memcmp(next.bits, stages.prices.bits, sizeof next.bits) == 0)
                    break;
                stages.prices = next;
            }
        }
    }
    if (best.size >= size_)
        return true;
    stages_ = best.stages;
    flags_ = best.flags;
    plan_ = best.plan;
    streamSize_ = best.size;
    return true;
}

bool BlockEncoder::Emit(const ReadPass& read, const TakeBytes& write) {
    if (streamSize_ == 0)
        return false;
    PieceCheck check(static_cast<size_t>(size_));
    uint64_t made = 0;
    auto out = [&](const uint8_t* bytes, size_t n) {
        made += n;
        return made <= streamSize_ && check.Stream(bytes, n) && write(bytes, n);
    };
    const Bytes header = StreamHeader(flags_, stages_.run, stages_.escape);
    if (!out(header.data(), header.size()))
        return false;
    const bool rank = (flags_ & vel_format::kFlagRankCode) != 0;
    RankStream coder(plan_);
    Bytes coded;
    if (rank) {
        coder.Start(&coded);
        if (!out(coded.data(), coded.size()))
            return false;
    }
    const bool ok = Through(read, size_, stages_, options_, &print_, false,
                            [&](const uint8_t* data, size_t n, const uint8_t* stage, size_t stageSize) {
                                check.Data(data, n);
                                if (!rank)
                                    return out(stage, stageSize);
                                coded.clear();
                                coder.Put(stage, stageSize, &coded);
                                return out(coded.data(), coded.size());
                            });
    if (!ok)
        return false;
    if (rank) {
        coded.clear();
        coder.End(&coded);
        if (!out(coded.data(), coded.size()))
            return false;
    }
    return check.End() && made == streamSize_;
}

std::vector<uint8_t> EncodeInBlocks(const uint8_t* data, size_t size, const EncodeOptions& options, size_t block) {
    block = std::max<size_t>(block, 256);
    const ReadPass read = [&](const TakeBytes& take) {
        for (size_t at = 0; at < size; at += block)
            if (!take(data + at, std::min(block, size - at)))
                return false;
        return true;
    };
    BlockEncoder encoder(size, options, block);
    Bytes stream;
    if (!encoder.Plan(read) || encoder.StreamSize() == 0)
        return {};
    if (!encoder.Emit(read, [&](const uint8_t* bytes, size_t n) {
            stream.insert(stream.end(), bytes, bytes + n);
            return true;
        }))
        return {};
    return stream;
}

} // namespace vel_encode
