#include "tools/encoder/block_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "archive/format.h"
#include "tools/encoder/verify.h"
#include "tools/encoder/work_pool.h"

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

// One block on its way through a reading's stages.
struct BlockJob {
    size_t size = 0; // the block's bytes
    Bytes data;      // a copy of them, when wanted and not in seg
    Bytes seg;       // [0, held) the stage bytes before the block, then its stage bytes
    size_t held = 0;
    Bytes refs;              // its references
    std::vector<Bytes> outs; // the parse's output, refs' memory lent to it
    bool claimed = false;
    bool done = false;
    bool failed = false; // out of memory on a helper
};

// The references of a block; the rest of its stages are made in order.
void ParseBlock(const BlockEncoder::Stages& stages, const EncodeOptions& options, BlockJob& job) {
    const uint8_t* input = job.seg.data() + job.held;
    const size_t inputSize = job.seg.size() - job.held;
    if (stages.refs == 1) {
        job.refs = BackRefEncodeGreedy(input, inputSize, stages.escape, options.greedyProbes, options.lazy);
        return;
    }
    job.outs.assign(1, Bytes());
    job.outs[0].swap(job.refs);
    job.outs[0].clear();
    if (inputSize > 0)
        BackRefEncodeSegment(job.seg.data(), job.held, job.seg.size(), {BackRefJob{stages.escape, stages.prices}},
                             &job.outs);
    job.refs.swap(job.outs[0]);
}

// The blocks of one reading between reading and taking: up to `threads`
// parsed at a time by the calling thread and threads - 1 helpers, taken in
// the order they were read. Whenever the block to take next is not ready,
// the calling thread parses one that no helper has claimed: the reading goes
// on even while the helpers wait for a place in the slots. With helpers, one
// block more is read ahead, so that a helper that is done finds the next one
// waiting instead of idling until the calling thread's parse ends.
class BlockLine {
  public:
    using Work = std::function<void(BlockJob&)>;
    using Take = std::function<bool(BlockJob&)>;

    BlockLine(unsigned threads, WorkSlots* slots, Work work)
        : limit_(threads > 1 ? threads + 1 : 1), slots_(slots), work_(std::move(work)) {
        for (unsigned t = 1; t < threads; ++t)
            helpers_.emplace_back([this]() { Help(); });
    }

    ~BlockLine() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
    }

    // A block to fill once there is room for it, the oldest ones taken to
    // make it; null when a take returned false.
    BlockJob* Room(const Take& take) {
        while (line_.size() >= limit_)
            if (!TakeOldest(take))
                return nullptr;
        std::unique_ptr<BlockJob> job;
        if (spare_.empty()) {
            job = std::make_unique<BlockJob>();
        } else {
            job = std::move(spare_.back());
            spare_.pop_back();
        }
        job->claimed = job->done = job->failed = false;
        filling_ = std::move(job);
        return filling_.get();
    }

    // The block Room gave, filled.
    void Push() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            line_.push_back(std::move(filling_));
        }
        changed_.notify_one();
    }

    // Takes every block left; false when a take did.
    bool Drain(const Take& take) {
        while (!line_.empty())
            if (!TakeOldest(take))
                return false;
        return true;
    }

  private:
    // The first block not claimed, claimed; null when none. Under the lock.
    BlockJob* Claim() {
        for (std::unique_ptr<BlockJob>& job : line_)
            if (!job->claimed) {
                job->claimed = true;
                return job.get();
            }
        return nullptr;
    }

    // Parses a claimed block outside the lock; under it again on return.
    void Run(BlockJob* job, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        bool failed = false;
        try {
            SlotHeld place(slots_);
            work_(*job);
        } catch (const std::bad_alloc&) {
            failed = true; // thrown again on the taking thread
        }
        lock.lock();
        job->failed = failed;
        job->done = true;
        changed_.notify_all();
    }

    void Help() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            BlockJob* job = nullptr;
            changed_.wait(lock, [&]() { return stop_ || (job = Claim()) != nullptr; });
            if (job == nullptr)
                return;
            Run(job, lock);
        }
    }

    bool TakeOldest(const Take& take) {
        std::unique_ptr<BlockJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!line_.front()->done) {
                if (BlockJob* other = Claim())
                    Run(other, lock);
                else
                    changed_.wait(lock);
            }
            job = std::move(line_.front());
            line_.pop_front();
        }
        if (job->failed)
            throw std::bad_alloc();
        const bool ok = take(*job);
        spare_.push_back(std::move(job));
        return ok;
    }

    const size_t limit_;
    WorkSlots* slots_;
    Work work_;
    std::mutex mutex_;
    std::condition_variable changed_; // a block pushed or parsed, or the stop
    std::deque<std::unique_ptr<BlockJob>> line_;
    std::unique_ptr<BlockJob> filling_;
    std::vector<std::unique_ptr<BlockJob>> spare_; // taken blocks, their memory for the next ones
    bool stop_ = false;
    std::vector<std::thread> helpers_;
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
// block to `take` along with the block (its bytes only when `wantData`),
// block after block; false when reading failed, the entry's size differs
// from `size`, or take returned false.
// The readings after the first must bring the bytes that it brought: its
// fingerprint is kept in *print, and compared with theirs.
template <typename Take>
bool Through(const ReadPass& read, uint64_t size, const BlockEncoder::Stages& stages, const EncodeOptions& options,
             unsigned threads, WorkSlots* slots, WorkSlots* readings, uint64_t* print, bool first, bool wantData,
             Take take) {
    RunLengthStream runs(stages.run, stages.minRun);
    uint64_t got = 0;
    uint64_t h = 0;
    bool ok = true;
    if (stages.refs == 0) {
        // Nothing to parse: the stages are cheap enough for this thread.
        Bytes seg;
        ok = read([&](const uint8_t* data, size_t n) {
            got += n;
            if (got > size)
                return false;
            h = Fingerprint(h, data, n);
            if (stages.minRun == 0)
                return take(data, n, data, n);
            seg.clear();
            runs.Put(data, n, &seg);
            runs.Cut(&seg);
            return take(data, n, seg.data(), seg.size());
        });
    } else {
        // The parse may look back at the stage bytes before the block.
        const size_t reach = stages.refs == 2 ? kReach : 0;
        Bytes tail;
        SlotHeld reading(readings);
        BlockLine line(threads, slots, [&](BlockJob& job) { ParseBlock(stages, options, job); });
        const BlockLine::Take taken = [&](BlockJob& job) {
            const uint8_t* data = !wantData ? nullptr : stages.minRun > 0 ? job.data.data() : job.seg.data() + job.held;
            return take(data, job.size, job.refs.data(), job.refs.size());
        };
        bool takenAll = true;
        ok = read([&](const uint8_t* data, size_t n) {
            got += n;
            if (got > size)
                return false;
            h = Fingerprint(h, data, n);
            BlockJob* job = line.Room(taken);
            if (job == nullptr) {
                takenAll = false;
                return false;
            }
            job->size = n;
            job->held = tail.size();
            job->seg.assign(tail.begin(), tail.end());
            if (stages.minRun > 0) {
                runs.Put(data, n, &job->seg);
                runs.Cut(&job->seg);
                if (wantData)
                    job->data.assign(data, data + n);
            } else {
                job->seg.insert(job->seg.end(), data, data + n);
            }
            const size_t keep = std::min(reach, job->seg.size());
            tail.assign(job->seg.end() - static_cast<ptrdiff_t>(keep), job->seg.end());
            line.Push();
            return true;
        });
        // The blocks read before a failure still go out, as they would
        // had each been taken as soon as read.
        ok = takenAll && line.Drain(taken) && ok;
    }
    if (first)
        *print = h;
    return ok && got == size && h == *print;
}

bool CountThrough(const ReadPass& read, uint64_t size, const BlockEncoder::Stages& stages, const EncodeOptions& options,
                  unsigned threads, WorkSlots* slots, WorkSlots* readings, uint64_t* print, bool first,
                  Counts* counts) {
    *counts = Counts();
    return Through(read, size, stages, options, threads, slots, readings, print, first, false,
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
    if (!CountThrough(read, size_, Stages(), options_, threads_, slots_, readings_, &print_, true, &plain))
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
        if (!CountThrough(read, size_, stages, options_, threads_, slots_, readings_, &print_, false, &input))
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
            if (!CountThrough(read, size_, stages, options_, threads_, slots_, readings_, &print_, false, &refs))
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
                if (!CountThrough(read, size_, stages, options_, threads_, slots_, readings_, &print_, false, &refs))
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
    const bool ok = Through(read, size_, stages_, options_, threads_, slots_, readings_, &print_, false, true,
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
