#include "tools/encoder/verify.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "archive/decompress.h"
#include "archive/format.h"
#include "archive/rank_decode.h"
#include "archive/stream_head.h"

namespace vel_pack {
namespace {

// The last stage: compares what it restores with the data, piece by piece.
// Without the run-length stage its input is the data itself.
class RunCheck {
  public:
    RunCheck(bool runs, uint8_t escape, const uint8_t* data, size_t size, size_t piece)
        : runs_(runs), escape_(escape), data_(data), size_(size), piece_(piece) {}

    // More of the stage's input; false as soon as the stream is refused or
    // restores to other bytes.
    bool Feed(const uint8_t* input, size_t length) {
        if (!runs_) {
            if (length > size_ - done_ || std::memcmp(input, data_ + done_, length) != 0)
                return false;
            done_ += length;
            return true;
        }
        pending_.insert(pending_.end(), input, input + length);
        return Expand(false);
    }

    // The end of the input: everything restored, nothing left over.
    bool Finish() { return (!runs_ || Expand(true)) && done_ == size_; }

  private:
    // Expands whole escape pairs from pending_, at most piece_ bytes of
    // output a call of the stage; a lone escape at the end waits for more.
    bool Expand(bool atEnd) {
        size_t at = 0;
        while (at < pending_.size()) {
            // The input is the last literal again (the stage starts each call
            // at zero), then whole pairs up to the piece's output.
            work_.clear();
            if (last_ == escape_) {
                work_.push_back(escape_);
                work_.push_back(escape_);
            } else {
                work_.push_back(last_);
            }
            size_t out = 1;
            size_t end = at;
            uint8_t literal = last_;
            while (end < pending_.size() && out < piece_) {
                const uint8_t b = pending_[end];
                if (b != escape_) {
                    literal = b;
                    ++out;
                    ++end;
                    continue;
                }
                if (end + 1 >= pending_.size())
                    break; // the pair's second byte comes later
                const uint8_t c = pending_[end + 1];
                if (c == escape_) {
                    literal = escape_;
                    ++out;
                } else {
                    out += c;
                }
                end += 2;
            }
            if (end == at) {
                if (!atEnd)
                    break;
                return false; // a lone escape ends the input: the stage refuses it
            }
            work_.insert(work_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at),
                         pending_.begin() + static_cast<std::ptrdiff_t>(end));
            // The stage may write no more than the data's size in all.
            if (out - 1 > size_ - done_)
                return false;
            restored_.resize(out);
            try {
                const int32_t written = CtRunExpand(escape_, work_.data(), static_cast<int32_t>(work_.size()),
                                                    restored_.data(), static_cast<int32_t>(out));
                if (static_cast<size_t>(written) != out ||
                    std::memcmp(restored_.data() + 1, data_ + done_, out - 1) != 0)
                    return false;
            } catch (const CtCompressExcept&) {
                return false;
            }
            done_ += out - 1;
            last_ = literal;
            at = end;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    bool runs_;
    uint8_t escape_;
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t done_ = 0;
    uint8_t last_ = 0; // the stage repeats zero before the first literal
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> work_;
    std::vector<uint8_t> restored_;
};

} // namespace

bool RestoresTo(const uint8_t* stream, size_t streamSize, const uint8_t* data, size_t size, size_t piece) {
    using namespace vel_format;
    if (streamSize < 1 || streamSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kScratchSlack)
        return false;
    piece = std::max<size_t>(piece, 256);
    CtStreamHead head;
    if (!CtReadStreamHead(stream, static_cast<int32_t>(streamSize), &head))
        return false;
    const uint8_t flags = head.flags;
    const uint8_t run = head.run;
    const uint8_t escape = head.backRef;
    const uint8_t* input = stream + head.length;
    size_t length = streamSize - static_cast<size_t>(head.length);

    // The rank stage's output, in an area of the decompressor's size that
    // only holds what is written to it.
    std::unique_ptr<uint8_t[]> ranks;
    if (flags & kFlagRankCode) {
        ranks.reset(new uint8_t[size + kScratchSlack]);
        try {
            length = static_cast<size_t>(
                CtRankDecode(input, static_cast<int32_t>(length), ranks.get(), static_cast<int32_t>(size)));
        } catch (const CtCompressExcept&) {
            return false;
        }
        input = ranks.get();
    }

    RunCheck check((flags & kFlagRunLength) != 0, run, data, size, piece);
    if (!(flags & kFlagBackRef)) {
        for (size_t at = 0; at < length; at += piece)
            if (!check.Feed(input + at, std::min(piece, length - at)))
                return false;
        return check.Finish();
    }

    // The back-reference stage, piece by piece: each piece starts with the
    // 255 bytes restored before it, as literals, so that its references
    // reach what they would reach in one run.
    const size_t capacity = size + kScratchSlack;
    size_t produced = 0;
    std::vector<uint8_t> window; // the last bytes restored
    std::vector<uint8_t> work;
    // Room for a piece, the bytes before it and the stage's word-wide writes;
    // written before it is read.
    const size_t room = std::min(piece, capacity) + 255 + 256 + 8;
    std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        size_t count = 0;
        while (end < length && count < piece) {
            if (input[end] != escape) {
                ++end;
                ++count;
            } else if (end + 1 < length && input[end + 1] == escape) {
                end += 2;
                ++count;
            } else if (end + 2 < length) {
                count += input[end + 2];
                end += 3;
            } else {
                end = length; // cut short: the stage refuses it
            }
        }
        if (produced + count > capacity)
            return false;
        // The first piece needs no bytes before it: it is read in place.
        const uint8_t* pieceInput = input + at;
        size_t pieceLength = end - at;
        if (!window.empty()) {
            work.clear();
            for (uint8_t b : window) {
                work.push_back(b);
                if (b == escape)
                    work.push_back(escape);
            }
            work.insert(work.end(), input + at, input + end);
            pieceInput = work.data();
            pieceLength = work.size();
        }
        int32_t written = 0;
        try {
            CtBackRefExpand(escape, pieceInput, static_cast<int32_t>(pieceLength), out.get(), &written,
                            static_cast<int32_t>(window.size() + count));
        } catch (const CtCompressExcept&) {
            return false;
        }
        if (static_cast<size_t>(written) != window.size() + count)
            return false;
        if (!check.Feed(out.get() + window.size(), count))
            return false;
        produced += count;
        const size_t keep = std::min<size_t>(255, static_cast<size_t>(written));
        window.assign(out.get() + (written - static_cast<int32_t>(keep)), out.get() + written);
        at = end;
    }
    return check.Finish();
}

} // namespace vel_pack
