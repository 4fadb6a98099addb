// Round trip of arbitrary bytes: EncodeStream's stream, and each stage with
// escapes taken from the input, must restore the input exactly through
// CtDecompress with capacity = the input's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/decompress.h"
#include "archive/format.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/stages.h"
#include "tools/encoder/verify.h"

namespace {

void Check(const std::vector<uint8_t>& stream, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(size + 1);
    int32_t failure = -1;
    const int32_t n = CtDecompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                                   static_cast<int32_t>(size), &failure);
    if (failure != 0 || n != static_cast<int32_t>(size) || (size && std::memcmp(out.data(), data, size) != 0))
        std::abort();
}

std::vector<uint8_t> Stream(uint8_t flags, uint8_t run, uint8_t escape, const std::vector<uint8_t>& stage) {
    std::vector<uint8_t> s = vel_encode::StreamHeader(flags, run, escape);
    s.insert(s.end(), stage.begin(), stage.end());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer inputs add time, not paths: the parse works in 255-byte windows.
    if (size > 4096)
        return 0;
    // The input as a stream: the piecewise check agrees with the decompressor.
    if (size >= 2) {
        const size_t capacity = static_cast<size_t>(data[0]) * 64 + data[1];
        std::vector<uint8_t> out(capacity + 1);
        int32_t failure = 0;
        const int32_t n =
            CtDecompress(data, static_cast<int32_t>(size), out.data(), static_cast<int32_t>(capacity), &failure);
        if (failure == 0 && n == static_cast<int32_t>(capacity)) {
            if (!vel_encode::RestoresTo(data, size, out.data(), capacity, 256))
                std::abort();
            if (capacity > 0) {
                out[capacity - 1] ^= 1;
                if (vel_encode::RestoresTo(data, size, out.data(), capacity, 256))
                    std::abort();
            }
        } else if (failure != 0 && vel_encode::RestoresTo(data, size, out.data(), capacity, 256)) {
            std::abort();
        }
    }
    const std::vector<uint8_t> stream = vel_encode::EncodeStream(data, size);
    if (!stream.empty()) {
        if (stream.size() >= size)
            std::abort();
        Check(stream, data, size);
    }
    if (size < 3)
        return 0;
    // The first bytes choose R, E and the shortest run; the rest is the data.
    const uint8_t run = data[0];
    const uint8_t escape = data[1];
    const size_t minRun = data[2] % 5;
    const uint8_t* body = data + 3;
    const size_t n = size - 3;
    const std::vector<uint8_t> runs = vel_encode::RunLengthEncode(body, n, run, minRun);
    Check(Stream(vel_format::kFlagRunLength, run, 0, runs), body, n);
    const std::vector<uint8_t> refs =
        vel_encode::BackRefEncode(runs.data(), runs.size(), escape, vel_encode::FlatPrices());
    if (runs.size() <= n + vel_format::kScratchSlack)
        Check(Stream(vel_format::kFlagRunLength | vel_format::kFlagBackRef, run, escape, refs), body, n);
    if (n > 0 && refs.size() <= n) {
        const vel_encode::RankPlan plan =
            vel_encode::PlanRank(vel_encode::CountBytes(refs.data(), refs.size()), refs.back());
        const std::vector<uint8_t> stage = vel_encode::RankEncode(refs.data(), refs.size(), plan);
        if (stage.size() != plan.stageSize)
            std::abort();
        Check(Stream(vel_format::kFlagRankCode | vel_format::kFlagRunLength | vel_format::kFlagBackRef, run, escape,
                     stage),
              body, n);
    }
    return 0;
}
