#include "tools/encoder/encoder.h"
#include "tools/encoder/work_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/decompress.h"
#include "archive/format.h"
#include "tools/encoder/stages.h"
#include "tools/encoder/verify.h"

namespace vel_encode {

namespace {

// Sizes travel as signed 32-bit values, and the decompressor's scratch
// areas add 256 bytes to the capacity.
constexpr size_t kMaxSize = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - vel_format::kScratchSlack;

// The smallest stream offered, and among equally small ones the one whose
// key comes first (the order in which the candidates are tried, whatever
// order they are made in); it must stay below the stored size. A candidate
// is only written out when it is still the best as the bytes it comes from
// are about to go (Settle), so that most are never written at all. For large
// inputs the best references may instead be kept (Adopt) or, while the next
// round runs, only remembered by how they were made (Forget) and made again
// at the end in the rare case that they stay the best (Restore).
class Best {
  public:
    explicit Best(size_t storedSize) : limit_(storedSize) {}

    // A stream whose stage data is src[0..size) as is.
    void OfferRaw(uint64_t key, uint8_t flags, uint8_t run, uint8_t escape, const uint8_t* src, size_t size) {
        if (Offer(key, HeaderSize(flags) + size, flags, run, escape, src, size))
            rank_ = false;
    }

    // A stream whose stage data is the rank code of src[0..size) under `plan`.
    void OfferRank(uint64_t key, uint8_t flags, uint8_t run, uint8_t escape, const uint8_t* src, size_t size,
                   const RankPlan& plan) {
        if (plan.usable && Offer(key, HeaderSize(flags) + plan.stageSize, flags, run, escape, src, size)) {
            rank_ = true;
            plan_ = plan;
        }
    }

    // The bytes from `src` on are about to change or go.
    void Settle(const uint8_t* src) {
        if (src_ == nullptr || src_ != src)
            return;
        if (rank_)
            RankEncode(src_, srcSize_, plan_, &stream_);
        else
            stream_.insert(stream_.end(), src_, src_ + srcSize_);
        src_ = nullptr;
        owned_ = Bytes();
    }

    // Keeps `refs` (made with `job`) when the best comes from them.
    void Adopt(Bytes& refs, const BackRefJob& job) {
        if (src_ == nullptr || src_ != refs.data())
            return;
        owned_ = std::move(refs); // the bytes stay where they are
        job_ = job;
    }

    // Lets the kept references go, remembering how they were made.
    void Forget() {
        if (src_ == nullptr || src_ != owned_.data())
            return;
        owned_ = Bytes();
        src_ = nullptr;
        remade_ = true;
    }

    // Makes forgotten references again from the input they came from.
    void Restore(const uint8_t* input, size_t inputSize) {
        if (!remade_)
            return;
        remade_ = false;
        owned_ = BackRefEncode(input, inputSize, job_.escape, job_.prices);
        src_ = owned_.data();
    }

    // Writes out kept references.
    void SettleKept() { Settle(owned_.data()); }

    // The stream; every source must be settled.
    Bytes Take() { return std::move(stream_); }

  private:
    static size_t HeaderSize(uint8_t flags) { return StreamHeader(flags, 0, 0).size(); }

    bool Offer(uint64_t key, size_t size, uint8_t flags, uint8_t run, uint8_t escape, const uint8_t* src,
               size_t srcSize) {
        if (size >= limit_ || (chosen_ && (size > size_ || (size == size_ && key > key_))))
            return false;
        chosen_ = true;
        key_ = key;
        size_ = size;
        stream_ = StreamHeader(flags, run, escape);
        src_ = src;
        srcSize_ = srcSize;
        remade_ = false;
        if (src != owned_.data())
            owned_ = Bytes();
        return true;
    }

    size_t limit_;
    bool chosen_ = false;
    uint64_t key_ = 0;
    size_t size_ = 0;
    Bytes stream_;                 // the header, and the stage data once settled
    const uint8_t* src_ = nullptr; // the stage data's source while not settled
    size_t srcSize_ = 0;
    bool rank_ = false;
    RankPlan plan_;
    Bytes owned_;         // kept references
    BackRefJob job_{};    // how they were made
    bool remade_ = false; // forgotten, to be made again
};

// The decompressor's bounds: rank-code output up to the capacity, back-reference
// output up to the capacity plus the scratch slack.
bool FitsRankOutput(size_t bytes, size_t capacity) {
    return bytes <= capacity;
}
bool FitsBackRefOutput(size_t bytes, size_t capacity) {
    return bytes <= capacity + vel_format::kScratchSlack;
}

// Keys of the candidates, in the order the search tries them: per input
// (runs or not), first the input's own streams, then for each escape its
// rounds of parsing, the references as they are before their rank code.
uint64_t CandidateKey(int input, int escape, int round, int kind) {
    return static_cast<uint64_t>(input) << 48 | static_cast<uint64_t>(escape) << 32 |
           static_cast<uint64_t>(round) << 8 | static_cast<uint64_t>(kind);
}
constexpr int kKindRaw = 0;
constexpr int kKindRank = 1;

bool SamePrices(const BytePrices& a, const BytePrices& b) {
    return std::memcmp(a.bits, b.bits, sizeof a.bits) == 0;
}

// One input of a stream: the data itself or its run-length stage.
struct StageInput {
    Bytes runs;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t runFlag = 0;
    int key = 0;
    Histogram histogram;
};

// Rounds of parsing for every escape at once, from the prices in `jobs`:
// each round's parses share one sweep over the input. An escape whose prices
// come out of a round unchanged would only repeat that round's parse, so it
// stops there. Round keys start at `firstRound`.
void ParseRounds(const StageInput& in, uint8_t run, std::vector<BackRefJob> jobs, std::vector<int> which,
                 int firstRound, int passes, size_t capacity, const EncodeOptions& options, Best& best) {
    const uint8_t flags = static_cast<uint8_t>(in.runFlag | vel_format::kFlagBackRef);
    // Large inputs keep no more than one round's references at a time.
    const bool large = in.size >= options.keepFewFrom;
    for (int pass = 0; pass < passes && !jobs.empty(); ++pass) {
        const int round = firstRound + pass;
        if (large)
            best.Forget();
        std::vector<Bytes> outs = BackRefEncodeMany(in.data, in.size, jobs);
        std::vector<BackRefJob> next;
        std::vector<int> nextWhich;
        for (size_t j = 0; j < jobs.size(); ++j) {
            const Bytes& refs = outs[j];
            const uint8_t escape = jobs[j].escape;
            best.OfferRaw(CandidateKey(in.key, which[j] + 1, round, kKindRaw), flags, run, escape, refs.data(),
                          refs.size());
            if (refs.empty() || !FitsRankOutput(refs.size(), capacity))
                continue;
            const RankPlan plan = PlanRank(CountBytes(refs.data(), refs.size()), refs.back());
            best.OfferRank(CandidateKey(in.key, which[j] + 1, round, kKindRank),
                           static_cast<uint8_t>(flags | vel_format::kFlagRankCode), run, escape, refs.data(),
                           refs.size(), plan);
            const BytePrices prices = RankPrices(plan);
            if (SamePrices(prices, jobs[j].prices))
                continue;
            next.push_back({escape, prices});
            nextWhich.push_back(which[j]);
        }
        for (size_t j = 0; j < outs.size(); ++j) {
            if (large)
                best.Adopt(outs[j], jobs[j]);
            else
                best.Settle(outs[j].data());
        }
        jobs = std::move(next);
        which = std::move(nextWhich);
    }
}

// The back-reference stage by greedy matching, offered raw and rank-coded;
// returns the smaller of the two (stage bytes) and the rank code's prices.
size_t OfferGreedy(const StageInput& in, int escapeKey, uint8_t run, uint8_t escape, int probes, bool lazy,
                   size_t capacity, Best& best, BytePrices* prices) {
    const uint8_t flags = static_cast<uint8_t>(in.runFlag | vel_format::kFlagBackRef);
    const Bytes refs = BackRefEncodeGreedy(in.data, in.size, escape, probes, lazy);
    best.OfferRaw(CandidateKey(in.key, escapeKey, 0, kKindRaw), flags, run, escape, refs.data(), refs.size());
    size_t smallest = refs.size();
    if (prices != nullptr)
        *prices = FlatPrices();
    if (!refs.empty() && FitsRankOutput(refs.size(), capacity)) {
        const RankPlan plan = PlanRank(CountBytes(refs.data(), refs.size()), refs.back());
        best.OfferRank(CandidateKey(in.key, escapeKey, 0, kKindRank),
                       static_cast<uint8_t>(flags | vel_format::kFlagRankCode), run, escape, refs.data(), refs.size(),
                       plan);
        smallest = std::min(smallest, plan.stageSize);
        if (prices != nullptr)
            *prices = RankPrices(plan);
    }
    best.Settle(refs.data());
    return smallest;
}

// Optimal or greedy parsing for every escape of one input.
void TryBackRefs(const StageInput& in, uint8_t run, const std::vector<uint8_t>& escapes, size_t capacity,
                 const EncodeOptions& options, Best& best) {
    int passes = std::max(options.passes, 1);
    if (options.greedyProbes > 0) {
        for (size_t e = 0; e < escapes.size(); ++e)
            OfferGreedy(in, static_cast<int>(e) + 1, run, escapes[e], options.greedyProbes, options.lazy, capacity,
                        best, nullptr);
        return;
    }
    const bool guess = in.size >= kGuessPricesFrom && passes > 1;
    if (guess)
        --passes;
    std::vector<BackRefJob> jobs;
    std::vector<int> which; // escape index of each job
    for (size_t e = 0; e < escapes.size(); ++e) {
        BytePrices prices = FlatPrices();
        if (guess) {
            // Literals as they are, and the escape in about one byte of 16.
            Histogram guessed = in.histogram;
            guessed.count[escapes[e]] += in.size / 16;
            prices = RankPrices(PlanRank(guessed, in.data[in.size - 1]));
        }
        jobs.push_back({escapes[e], prices});
        which.push_back(static_cast<int>(e));
    }
    ParseRounds(in, run, std::move(jobs), std::move(which), 0, passes, capacity, options, best);
}

// The greedy parse that prices the first optimal round of a small input: a
// few candidates a position and a look ahead, a fraction of an optimal round.
constexpr int kSeedProbes = 16;

// Small entries, where several whole rounds for every input and escape would
// cost many times what the bytes themselves cost. Which input to parse is
// told by what the run stage saves: where it takes a fifth of the data or
// more the runs win, elsewhere the data itself nearly always does (on slices
// of programs and texts this chooses about as well as a greedy parse of both
// inputs, for half the cost). Each escape of that input gets a greedy parse,
// offered as a candidate, and the one whose greedy stream came out smallest
// goes on to optimal rounds, the first priced by that greedy stream's rank
// code (worth about one round from flat prices).
void TrySmall(const std::vector<StageInput>& inputs, uint8_t run, size_t capacity, const EncodeOptions& options,
              int escapeCount, Best& best) {
    size_t chosenSize = SIZE_MAX;
    const StageInput* chosen = nullptr;
    int chosenEscape = 0;
    BackRefJob job{};
    bool runsSave = false;
    for (const StageInput& in : inputs)
        runsSave = runsSave || (in.runFlag != 0 && in.size <= capacity / 5 * 4);
    for (const StageInput& in : inputs) {
        const bool runsFit = in.runFlag != 0 && in.size <= capacity / 5 * 4;
        if (!FitsBackRefOutput(in.size, capacity) || runsFit != runsSave)
            continue;
        const std::vector<uint8_t> escapes = RarestBytes(in.histogram, escapeCount);
        for (size_t e = 0; e < escapes.size(); ++e) {
            BytePrices prices;
            const size_t size =
                StreamHeader(static_cast<uint8_t>(in.runFlag | vel_format::kFlagBackRef), 0, 0).size() +
                OfferGreedy(in, static_cast<int>(e) + 1, run, escapes[e], kSeedProbes, true, capacity, best, &prices);
            if (size < chosenSize) {
                chosenSize = size;
                chosen = &in;
                chosenEscape = static_cast<int>(e);
                job = {escapes[e], prices};
            }
        }
    }
    if (chosen == nullptr)
        return;
    const int passes = std::max(options.passes - 1, 1);
    ParseRounds(*chosen, run, {job}, {chosenEscape}, 1, passes, capacity, options, best);
    best.Restore(chosen->data, chosen->size);
}

} // namespace

EncodeOptions LevelOptions(int level) {
    level = std::min(std::max(level, kFastestLevel), kDefaultLevel);
    EncodeOptions o;
    o.thoroughBelow = 0;
    switch (level) {
    case 1:
        // The rank code of the data alone: one pass to count, one to code.
        o.runThresholds = {0};
        o.backRefs = false;
        break;
    case 2:
        // Greedy references over the data itself (a distance of 1 makes
        // the runs), one candidate a position.
        o.runThresholds = {0};
        o.greedyProbes = 1;
        o.passes = 1;
        break;
    case 3:
        // Greedy references over chains of candidates, with a look ahead.
        o.greedyProbes = 16;
        o.lazy = true;
        o.passes = 1;
        break;
    case 4:
    case 5:
    case 6:
        // Optimal parsing in one, two or three rounds.
        o.passes = level - 3;
        break;
    case 7:
        o.thoroughBelow = 16 * 1024;
        break;
    case 8:
        o.thoroughBelow = 64 * 1024;
        break;
    default:
        o = EncodeOptions();
    }
    return o;
}

std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size, const EncodeOptions& options) {
    if (size == 0 || size > kMaxSize || size > kMaxSize - vel_format::kScratchSlack)
        return {};
    Best best(size);
    const Histogram counts = CountBytes(data, size);
    const uint8_t run = RarestBytes(counts, 1)[0];

    bool triedPlain = false;
    std::vector<int> thresholds = options.runThresholds;
    const int escapes = std::max(options.escapeCandidates, 1);
    const bool small = size < options.thoroughBelow;
    if (small)
        thresholds.push_back(0);
    if (thresholds.empty())
        thresholds.push_back(0);
    // Small entries keep every input until one is chosen for optimal rounds.
    const bool chooseInput = small && options.backRefs && options.greedyProbes == 0;
    std::vector<StageInput> inputs;
    inputs.reserve(thresholds.size());
    for (size_t ti = 0; ti < thresholds.size(); ++ti) {
        int threshold = thresholds[ti];
        StageInput in;
        in.key = static_cast<int>(ti);
        if (threshold > 0) {
            in.runs = RunLengthEncode(data, size, run, static_cast<size_t>(threshold));
            // Without a run saved, the stage would only cost its header.
            if (in.runs.size() >= size)
                threshold = 0;
        }
        // The data itself is the input without runs.
        in.data = data;
        in.size = size;
        if (threshold > 0) {
            in.runFlag = vel_format::kFlagRunLength;
            in.data = in.runs.data();
            in.size = in.runs.size();
            best.OfferRaw(CandidateKey(in.key, 0, 0, kKindRaw), in.runFlag, run, 0, in.data, in.size);
        } else {
            in.runs = Bytes();
            if (triedPlain)
                continue;
            triedPlain = true;
        }
        in.histogram = in.data == data ? counts : CountBytes(in.data, in.size);
        if (FitsRankOutput(in.size, size))
            best.OfferRank(CandidateKey(in.key, 0, 0, kKindRank),
                           static_cast<uint8_t>(in.runFlag | vel_format::kFlagRankCode), run, 0, in.data, in.size,
                           PlanRank(in.histogram, in.data[in.size - 1]));
        if (chooseInput) {
            inputs.push_back(std::move(in));
            continue;
        }
        if (options.backRefs && FitsBackRefOutput(in.size, size)) {
            // Escape keys start at 1: 0 is the input's own streams.
            const std::vector<uint8_t> chosen = RarestBytes(in.histogram, escapes);
            TryBackRefs(in, run, chosen, size, options, best);
        }
        best.Restore(in.data, in.size);
        best.Settle(in.data);
        in.runs = Bytes(); // before kept references are written out
        best.SettleKept();
    }
    if (chooseInput) {
        TrySmall(inputs, run, size, options, escapes, best);
        for (StageInput& in : inputs) {
            best.Settle(in.data);
            in.runs = Bytes();
        }
        best.SettleKept();
    }

    Bytes stream = best.Take();
    if (stream.empty() || !RestoresTo(stream.data(), stream.size(), data, size))
        return {};
    return stream;
}

std::vector<std::vector<uint8_t>> EncodeStreams(const std::vector<std::pair<const uint8_t*, size_t>>& inputs,
                                                const EncodeOptions& options, unsigned threads) {
    std::vector<std::vector<uint8_t>> results(inputs.size());
    RunLargestFirst(
        inputs.size(), threads, [&](size_t k) { return inputs[k].second; },
        [&](size_t k) { results[k] = EncodeStream(inputs[k].first, inputs[k].second, options); });
    return results;
}

} // namespace vel_encode
