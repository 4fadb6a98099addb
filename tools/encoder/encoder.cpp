#include "tools/encoder/encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "archive/decompress.h"
#include "archive/format.h"
#include "tools/encoder/stages.h"

namespace vel_pack {

namespace {

// Sizes travel as signed 32-bit values, and the decompressor's scratch
// areas add 256 bytes to the capacity.
constexpr size_t kMaxSize =
    static_cast<size_t>(std::numeric_limits<int32_t>::max()) - vel_format::kScratchSlack;

// The smallest stream seen so far; must stay below the stored size.
class Best {
  public:
    explicit Best(size_t storedSize) : limit_(storedSize) {}

    bool Beats(size_t size) const { return size < limit_; }

    // A stream whose stage data is `stage` as is.
    void OfferRaw(uint8_t flags, uint8_t run, uint8_t escape, const Bytes& stage)
    {
        const size_t size = HeaderSize(flags) + stage.size();
        if (!Beats(size))
            return;
        Start(flags, run, escape, size);
        rank_ = false;
        data_ = stage;
    }

    // A stream whose stage data is the rank code of `data`; coded only if it
    // is still the smallest at the end.
    void OfferRank(uint8_t flags, uint8_t run, uint8_t escape, const Bytes& data, const RankPlan& plan)
    {
        const size_t size = HeaderSize(flags) + plan.stageSize;
        if (!plan.usable || !Beats(size))
            return;
        Start(flags, run, escape, size);
        rank_ = true;
        plan_ = plan;
        data_ = data;
    }

    Bytes Take()
    {
        if (stream_.empty())
            return {};
        const Bytes stage = rank_ ? RankEncode(data_.data(), data_.size(), plan_) : std::move(data_);
        stream_.reserve(stream_.size() + stage.size());
        stream_.insert(stream_.end(), stage.begin(), stage.end());
        return std::move(stream_);
    }

  private:
    static size_t HeaderSize(uint8_t flags) { return StreamHeader(flags, 0, 0).size(); }

    void Start(uint8_t flags, uint8_t run, uint8_t escape, size_t size)
    {
        limit_ = size;
        stream_ = StreamHeader(flags, run, escape);
    }

    size_t limit_;
    Bytes stream_;  // the header
    bool rank_ = false;
    RankPlan plan_;
    Bytes data_;
};

// The decompressor's bounds: rank-code output up to the capacity, back-reference
// output up to the capacity plus the scratch slack.
bool FitsRankOutput(size_t bytes, size_t capacity) { return bytes <= capacity; }
bool FitsBackRefOutput(size_t bytes, size_t capacity)
{
    return bytes <= capacity + vel_format::kScratchSlack;
}

// From this size on, the first parse is priced by a guess at the rank code
// instead of 8 bits a byte, which saves one round for nearly the same result.
constexpr size_t kGuessPricesFrom = 64 * 1024;

void TryBackRefs(const Bytes& input, const Histogram& histogram, uint8_t runFlag, uint8_t run,
                 uint8_t escape, size_t capacity, int passes, Best& best)
{
    const uint8_t flags = static_cast<uint8_t>(runFlag | vel_format::kFlagBackRef);
    BytePrices prices = FlatPrices();
    passes = std::max(passes, 1);
    if (input.size() >= kGuessPricesFrom && passes > 1) {
        // Literals as they are, and the escape in about one byte of 16.
        Histogram guess = histogram;
        guess.count[escape] += input.size() / 16;
        prices = RankPrices(PlanRank(guess, input.back()));
        --passes;
    }
    for (int pass = 0; pass < passes; ++pass) {
        const Bytes refs = BackRefEncode(input.data(), input.size(), escape, prices);
        best.OfferRaw(flags, run, escape, refs);
        if (refs.empty() || !FitsRankOutput(refs.size(), capacity))
            return;
        const RankPlan plan = PlanRank(CountBytes(refs.data(), refs.size()), refs.back());
        best.OfferRank(static_cast<uint8_t>(flags | vel_format::kFlagRankCode), run, escape, refs, plan);
        prices = RankPrices(plan);
    }
}

bool RestoresTo(const Bytes& stream, const uint8_t* data, size_t size)
{
    // Room past the capacity shows a stream that would write too far.
    std::vector<uint8_t> restored(size + vel_format::kScratchSlack, 0);
    int32_t failure = 0;
    const int32_t written =
        CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), restored.data(),
                     static_cast<int32_t>(size), &failure);
    return failure == 0 && written == static_cast<int32_t>(size) &&
           std::memcmp(restored.data(), data, size) == 0;
}

} // namespace

std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size, const EncodeOptions& options)
{
    if (size == 0 || size > kMaxSize || size > kMaxSize - vel_format::kScratchSlack)
        return {};
    Best best(size);
    const uint8_t run = RarestBytes(CountBytes(data, size), 1)[0];

    bool triedPlain = false;
    std::vector<int> thresholds = options.runThresholds;
    int escapes = std::max(options.escapeCandidates, 1);
    if (size < options.thoroughBelow) {
        thresholds.push_back(0);
        ++escapes;
    }
    if (thresholds.empty())
        thresholds.push_back(0);
    for (int threshold : thresholds) {
        Bytes input;
        uint8_t runFlag = 0;
        if (threshold > 0) {
            input = RunLengthEncode(data, size, run, static_cast<size_t>(threshold));
            // Without a run saved, the stage would only cost its header.
            if (input.size() >= size)
                threshold = 0;
        }
        if (threshold > 0) {
            runFlag = vel_format::kFlagRunLength;
            best.OfferRaw(runFlag, run, 0, input);
        } else {
            if (triedPlain)
                continue;
            triedPlain = true;
            input.assign(data, data + size);
        }
        const Histogram histogram = CountBytes(input.data(), input.size());
        if (FitsRankOutput(input.size(), size))
            best.OfferRank(static_cast<uint8_t>(runFlag | vel_format::kFlagRankCode), run, 0, input,
                           PlanRank(histogram, input.back()));
        if (!FitsBackRefOutput(input.size(), size))
            continue;
        for (uint8_t escape : RarestBytes(histogram, escapes))
            TryBackRefs(input, histogram, runFlag, run, escape, size, options.passes, best);
    }

    Bytes stream = best.Take();
    if (stream.empty() || !RestoresTo(stream, data, size))
        return {};
    return stream;
}

std::vector<std::vector<uint8_t>> EncodeStreams(
    const std::vector<std::pair<const uint8_t*, size_t>>& inputs, const EncodeOptions& options,
    unsigned threads)
{
    std::vector<std::vector<uint8_t>> results(inputs.size());
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, inputs.size()));
    // Largest first, so one big entry does not start last and run alone.
    std::vector<size_t> order(inputs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return inputs[a].second > inputs[b].second; });
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < order.size(); i = next++) {
            const size_t k = order[i];
            results[k] = EncodeStream(inputs[k].first, inputs[k].second, options);
        }
    };
    if (threads <= 1) {
        work();
        return results;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    return results;
}

} // namespace vel_pack
