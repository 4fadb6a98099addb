// The stages run as a pipeline of pieces: the rank-code stage decodes a
// piece, the back-reference stage expands it into a window that keeps the
// last 255 bytes for later references, and the run-length stage (or the plain
// copy) hands the result on. Escape sequences may straddle pieces.
//
// A refusal must be the earliest stage's, as if each stage ran over its whole
// input before the next one started. A later stage can fail first; it is then
// only recorded (and nothing more is delivered), and the earlier stages run on
// to their end: their own failure, when they have one, is the one reported.
// A sink that stops ends everything at once. Nothing throws: a refusal is a
// code that stops its stage, so the launcher carries no unwinding for it.
#include "archive/restore_stages.h"

#include "archive/byte_copy.h"
#include "archive/rank_decode.h"
#include "support/mem.h"

#include <climits>
#include <cstring>

using namespace vel_format;
using namespace vel_stage;

namespace {

// Bytes before the new output of the back-reference window: the reach of the
// longest distance, and one byte more.
constexpr int32_t kHistory = kBackRefWindow + 1;
// Room behind the flush mark: one whole copy (255 bytes) and the words that
// CopyBack may write past it.
constexpr int32_t kWindowSlack = 512;

// The back-reference window for pieces of piece bytes: the history, the
// piece and the slack.
constexpr int32_t WindowBytes(int32_t piece) {
    return kHistory + piece + kWindowSlack;
}

class Restorer {
  public:
    // delivered counts the bytes the sink took; it outlives the restorer.
    // outputArea holds a piece for a sink; memory output needs none.
    Restorer(uint8_t* windowArea, uint8_t* outputArea, int32_t piece, int32_t capacity, int32_t backRefBound,
             const CtRestoreOutput& output, int32_t* delivered)
        : window_(windowArea), output_(output.memory ? output.memory : outputArea), piece_(piece), capacity_(capacity),
          backRefBound_(backRefBound), memory_(output.memory != nullptr), sink_(output.sink), object_(output.object),
          delivered_(delivered) {
        windowEnd_ = WindowBytes(piece);
        flushMark_ = kHistory + piece;
        n_ = kHistory;
    }

    // Into memory with no run-length stage behind it, the back-reference
    // stage writes straight into the memory, which must then take
    // backRefBound bytes: its output is the result, checked against the
    // capacity at the end as the plain copy would check it.
    void SetStages(uint8_t flags, uint8_t run, uint8_t backRef) {
        hasBackRef_ = (flags & kFlagBackRef) != 0;
        hasRun_ = (flags & kFlagRunLength) != 0;
        backRef_ = backRef;
        run_ = run;
        if (memory_ && hasBackRef_ && !hasRun_) {
            direct_ = true;
            window_ = output_;
            n_ = 0;
            flushMark_ = INT32_MAX;
            windowEnd_ = backRefBound_;
        }
    }

    // The output of the first stage present (or the stage data itself).
    void Push(const uint8_t* in, int32_t length) {
        if (!hasBackRef_) {
            PushFinal(in, length);
            return;
        }
        if (backRefCode_ || stopped_)
            return;
        if (direct_)
            BackRefPush<true>(in, length);
        else
            BackRefPush<false>(in, length);
    }

    // The first stage's input has ended.
    void Finish() {
        if (stopped_)
            return;
        if (hasBackRef_ && !backRefCode_) {
            if (backRefCarry_)
                backRefCode_ = kCodeEscapeTruncated;
            else
                BackRefFlush();
        }
        if (backRefCode_ || finalCode_ || stopped_)
            return;
        if (direct_) {
            if (produced_ > capacity_)
                finalCode_ = kCodeCopyOverflow;
            else
                finalCount_ = produced_;
            return;
        }
        if (hasRun_) {
            if (runPending_)
                finalCode_ = kCodeEscapeTruncated;
            else
                FlushOutput();
        }
    }

    // The failure of the later stages (0: none).
    int32_t Code() const { return backRefCode_ ? backRefCode_ : finalCode_; }
    // The sink asked to stop: nothing more is done.
    bool Stopped() const { return stopped_; }
    // Bytes the last stage produced.
    int32_t Produced() const { return finalCount_; }

  private:
    // Back-reference stage: E E is a literal E, E d k copies k bytes from d
    // behind the end of the output.
    // Direct, the window is the whole output: n counts the bytes produced
    // and no flush comes, so the loop carries as little state as a plain
    // whole-buffer loop.
    template <bool kDirect> void BackRefPush(const uint8_t* in, int32_t length) {
        int32_t i = 0;
        if (backRefCarry_) {
            i = BackRefResume(in, length);
            if (backRefCarry_ || backRefCode_ || stopped_)
                return;
        }
        // The loop's state in locals: every byte stored through the window
        // could otherwise be taken to change the members.
        uint8_t* const window = window_;
        const uint8_t escape = backRef_;
        const int32_t bound = backRefBound_;
        const int32_t mark = flushMark_;
        const int32_t end = windowEnd_;
        int32_t n = n_;
        int32_t counted = produced_;
        const auto produced = [&] { return kDirect ? n : counted; };
        // A turn reads a block and 16 bytes behind it.
        const int32_t fastEnd = length - (kBlockBytes + 16);
        while (i < length) {
            if (!kDirect && n >= mark) {
                n_ = n;
                BackRefFlush();
                if (stopped_)
                    return;
                n = n_;
            }
            // Far from every bound (a turn reads a block and 16 bytes
            // behind it, writes at most a block, 255 bytes and 33 behind
            // them from n, or a stretch of literals kept within the ends, and
            // every distance lies within what was produced), literals and
            // copies go with no check of their own. The escapes of a block
            // are found at once, so that where they lie costs no guess of a
            // branch.
            const int64_t delta = kDirect ? 0 : static_cast<int64_t>(counted) - n;
            int64_t stop = static_cast<int64_t>(bound) - (kBlockBytes + kBackRefWindow + 49) - delta;
            if (!kDirect && stop > mark)
                stop = mark;
            if (i < fastEnd && n < stop && produced() >= kBackRefWindow) {
                const uint8_t* from = in + i;
                const uint8_t* const fromEnd = in + fastEnd;
                uint8_t* to = window + n;
                uint8_t* const toEnd = window + stop;
                const uint8_t* base = from;
                BlockMask mask = EscapeMask(base, escape);
                bool plainBlock = false;
                for (;;) {
                    if (mask == 0) {
                        // Literals to the end of the block.
                        const uint8_t* const blockEnd = base + kBlockBytes;
                        if (from < blockEnd) {
                            WildCopy(to, from, static_cast<int32_t>(blockEnd - from));
                            to += blockEnd - from;
                            from = blockEnd;
                        }
                        // The second such block in a row: a long stretch.
                        if (plainBlock)
                            CopyLiteralStretch(&from, fromEnd, &to, toEnd, escape);
                        plainBlock = true;
                        if (!(from < fromEnd && to < toEnd))
                            break;
                        base = from;
                        mask = EscapeMask(base, escape);
                        continue;
                    }
                    plainBlock = false;
                    const uint8_t* const at = base + LowestBit(mask);
                    WildCopy(to, from, static_cast<int32_t>(at - from));
                    to += at - from;
                    from = at;
                    // E E and E d k take one path, E E as a copy of nothing.
                    const uint8_t second = from[1];
                    const bool copy = second != escape;
                    const int32_t distance = copy ? second : 8;
                    const int32_t count = copy ? from[2] : 0;
                    *to = escape;
                    to += !copy;
                    from += copy ? 3 : 2;
                    if (distance >= 8 && count <= 16) {
                        // Far enough behind for 8 bytes at a time (the second
                        // 8 may read the first ones back).
                        uint64_t chunk;
                        std::memcpy(&chunk, to - distance, 8);
                        std::memcpy(to, &chunk, 8);
                        std::memcpy(&chunk, to + 8 - distance, 8);
                        std::memcpy(to + 8, &chunk, 8);
                    } else {
                        CopyBackRoomy(to, distance, count);
                    }
                    to += count;
                    // The bytes of the sequence are no escapes of their own.
                    const int32_t passed = static_cast<int32_t>(from - base);
                    mask = passed < kBlockBytes ? mask & (~BlockMask(0) << passed) : 0;
                    if (!(from < fromEnd && to < toEnd))
                        break;
                }
                i = static_cast<int32_t>(from - in);
                n = static_cast<int32_t>(to - window);
                counted = kDirect ? counted : static_cast<int32_t>(n + delta);
                continue;
            }
            if (in[i] != escape) {
                int32_t reach = length - i;
                if (!kDirect && reach > mark - n)
                    reach = mark - n;
                const int32_t span = LiteralSpan(in, i, i + reach, escape);
                if (span > bound - produced()) {
                    backRefCode_ = kCodeBackRefOverflow;
                    return;
                }
                std::memcpy(window + n, in + i, static_cast<size_t>(span));
                i += span;
                n += span;
                counted += kDirect ? 0 : span;
                continue;
            }
            if (length - i < 2) {
                backRefSequence_[0] = escape;
                backRefCarry_ = 1;
                break;
            }
            const uint8_t distance = in[i + 1];
            if (distance == escape) {
                if (produced() >= bound) {
                    backRefCode_ = kCodeBackRefOverflow;
                    return;
                }
                window[n++] = escape;
                counted += kDirect ? 0 : 1;
                i += 2;
                continue;
            }
            if (length - i < 3) {
                backRefSequence_[0] = escape;
                backRefSequence_[1] = distance;
                backRefCarry_ = 2;
                break;
            }
            const int32_t count = in[i + 2];
            backRefCode_ = CopyReference(window, n, produced(), bound, end, distance, count);
            if (backRefCode_)
                return;
            n += count;
            counted += kDirect ? 0 : count;
            i += 3;
        }
        n_ = n;
        produced_ = produced();
    }

    // Completes an escape sequence begun at the end of the previous piece;
    // returns the bytes of in that it took.
    int32_t BackRefResume(const uint8_t* in, int32_t length) {
        int32_t used = 0;
        while (backRefCarry_ < 3 && used < length) {
            backRefSequence_[backRefCarry_++] = in[used++];
            if (backRefCarry_ == 2 && backRefSequence_[1] == backRef_) {
                backRefCarry_ = 0;
                if (n_ >= flushMark_)
                    BackRefFlush();
                if (!stopped_)
                    BackRefLiteral(backRef_);
                return used;
            }
        }
        if (backRefCarry_ < 3)
            return used;
        backRefCarry_ = 0;
        if (n_ >= flushMark_)
            BackRefFlush();
        if (!stopped_)
            BackRefCopy(backRefSequence_[1], backRefSequence_[2]);
        return used;
    }

    void BackRefLiteral(uint8_t byte) {
        if (produced_ >= backRefBound_) {
            backRefCode_ = kCodeBackRefOverflow;
            return;
        }
        window_[n_++] = byte;
        ++produced_;
    }

    void BackRefCopy(uint8_t distance, uint8_t count) {
        backRefCode_ = CopyReference(window_, n_, produced_, backRefBound_, windowEnd_, distance, count);
        if (backRefCode_)
            return;
        n_ += count;
        produced_ += count;
    }

    // E d k at n of window, bytes up to end writable, produced bytes made.
    // Returns 0, or the refusal.
    static int32_t CopyReference(uint8_t* window, int32_t n, int32_t produced, int32_t bound, int32_t end,
                                 uint8_t distance, int32_t count) {
        if (distance > produced)
            return kCodeBackRefTooFar;
        if (count > bound - produced)
            return kCodeBackRefOverflow;
        // The window always holds kHistory bytes before n (or the whole
        // output, when direct), and room for the whole copy and CopyBack's
        // overshoot behind it.
        CopyBack(window, n, distance, count, end - n);
        return 0;
    }

    // Hands the new bytes on and keeps the last kHistory of them in front.
    void BackRefFlush() {
        if (direct_ || n_ == kHistory)
            return;
        PushFinal(window_ + kHistory, n_ - kHistory);
        std::memmove(window_, window_ + n_ - kHistory, kHistory);
        n_ = kHistory;
    }

    // Sets finalCode_ when the last stage refuses.
    void PushFinal(const uint8_t* in, int32_t length) {
        if (backRefCode_ || finalCode_ || stopped_)
            return;
        if (hasRun_)
            RunPush(in, length);
        else
            CopyPush(in, length);
    }

    // Plain copy: the bytes go to the sink as they are.
    void CopyPush(const uint8_t* in, int32_t length) {
        if (length > capacity_ - finalCount_) {
            finalCode_ = kCodeCopyOverflow;
            return;
        }
        if (memory_) {
            std::memcpy(output_ + finalCount_, in, static_cast<size_t>(length));
            finalCount_ += length;
            return;
        }
        finalCount_ += length;
        while (length > 0) {
            const int32_t part = length < piece_ ? length : piece_;
            if (!Deliver(in, part))
                return;
            in += part;
            length -= part;
        }
    }

    // Run-length stage: R R is a literal R, R 0 nothing, R c repeats the last
    // literal c times.
    void RunPush(const uint8_t* in, int32_t length) {
        int32_t i = 0;
        if (runPending_) {
            if (length == 0)
                return;
            runPending_ = 0;
            if (!RunToken(in[0]))
                return;
            i = 1;
        }
        // The loop's state in locals, as in the back-reference stage: bytes
        // go straight into the output area while it has room; Emit and Fill
        // take what crosses a piece.
        uint8_t* const out = output_;
        const uint8_t escape = run_;
        const int32_t limit = memory_ ? capacity_ : piece_;
        int32_t at = memory_ ? finalCount_ : outputCount_;
        int32_t left = capacity_ - finalCount_;
        uint8_t last = runLast_;
        const int32_t fastEnd = length - 16;
        const ScanWord pattern = static_cast<ScanWord>(kOnes) * escape;
        while (i < length) {
            if (at == limit && !memory_) {
                Save(at, left, last);
                if (!FlushOutput())
                    return;
                at = outputCount_;
            }
            // Far from the end of the room and of the capacity (a turn reads
            // at most 10 bytes ahead and writes at most 255 + 8, or a stretch
            // of literals kept within the ends), whole words of literals and
            // runs go with no check of their own. The last byte written is
            // always the last literal: a run repeats it.
            const int32_t room = left < limit - at ? left : limit - at;
            if (i < fastEnd && room > kBackRefWindow + 16) {
                const uint8_t* from = in + i;
                const uint8_t* const fromEnd = in + fastEnd;
                uint8_t* const start = out + at;
                uint8_t* to = start;
                uint8_t* const toEnd = start + (room - (kBackRefWindow + 16));
                int32_t plainWords = 0;
                do {
                    ScanWord word;
                    const int32_t plain = EscapeIndex(from, pattern, &word);
                    std::memcpy(to, &word, kScanBytes);
                    from += plain;
                    to += plain;
                    if (plain == kScanBytes) {
                        if (++plainWords == kWordsBeforeSearch) {
                            plainWords = 0;
                            CopyLiteralStretch(&from, fromEnd, &to, toEnd, escape);
                        }
                        continue;
                    }
                    plainWords = 0;
                    const uint8_t c = from[1];
                    from += 2;
                    if (c == escape) {
                        ++to; // the word put the escape byte there
                        continue;
                    }
                    const ScanWord fill = static_cast<ScanWord>(kOnes) * (to > start ? to[-1] : last);
                    for (int32_t k = 0; k < c; k += kScanBytes)
                        std::memcpy(to + k, &fill, kScanBytes);
                    to += c;
                } while (from < fromEnd && to < toEnd);
                if (to > start)
                    last = to[-1];
                i = static_cast<int32_t>(from - in);
                at += static_cast<int32_t>(to - start);
                left -= static_cast<int32_t>(to - start);
                continue;
            }
            if (in[i] != escape) {
                const int32_t span = LiteralSpan(in, i, length, escape);
                if (span > left) {
                    finalCode_ = kCodeRunOverflow;
                    return;
                }
                if (span <= limit - at) {
                    std::memcpy(out + at, in + i, static_cast<size_t>(span));
                    at += span;
                } else {
                    Save(at, left, last);
                    if (!Emit(in + i, span))
                        return;
                    at = outputCount_;
                }
                left -= span;
                i += span;
                last = in[i - 1];
                continue;
            }
            if (length - i < 2) {
                runPending_ = 1;
                break;
            }
            const uint8_t c = in[i + 1];
            i += 2;
            if (c == escape) {
                if (left < 1) {
                    finalCode_ = kCodeRunOverflow;
                    return;
                }
                if (at < limit) {
                    out[at++] = escape;
                } else {
                    Save(at, left, last);
                    if (!Emit(&run_, 1))
                        return;
                    at = outputCount_;
                }
                left -= 1;
                last = escape;
                continue;
            }
            if (c > left) {
                finalCode_ = kCodeRunOverflow;
                return;
            }
            if (limit - at - c >= 8) {
                const uint64_t fill = kOnes * last;
                for (int32_t k = 0; k < c; k += 8)
                    std::memcpy(out + at + k, &fill, 8);
                at += c;
            } else if (c <= limit - at) {
                std::memset(out + at, last, c);
                at += c;
            } else {
                Save(at, left, last);
                if (!Fill(last, c))
                    return;
                at = outputCount_;
            }
            left -= c;
        }
        Save(at, left, last);
        if (at == limit && !memory_)
            FlushOutput();
    }

    // Hands RunPush's locals back to the members.
    void Save(int32_t at, int32_t left, uint8_t last) {
        finalCount_ = capacity_ - left;
        if (!memory_)
            outputCount_ = at;
        runLast_ = last;
    }

    // R and the byte behind it; false when the stage refused or the sink
    // stopped.
    bool RunToken(uint8_t c) {
        if (c == run_) {
            if (finalCount_ >= capacity_) {
                finalCode_ = kCodeRunOverflow;
                return false;
            }
            if (!Emit(&run_, 1))
                return false;
            runLast_ = run_;
            return true;
        }
        if (c > capacity_ - finalCount_) {
            finalCode_ = kCodeRunOverflow;
            return false;
        }
        return Fill(runLast_, c);
    }

    // Every caller has checked count against the capacity. False when the
    // sink stopped.
    bool Emit(const uint8_t* bytes, int32_t count) {
        if (memory_) {
            std::memcpy(output_ + finalCount_, bytes, static_cast<size_t>(count));
            finalCount_ += count;
            return true;
        }
        finalCount_ += count;
        while (count > 0) {
            int32_t part = piece_ - outputCount_;
            if (part > count)
                part = count;
            std::memcpy(output_ + outputCount_, bytes, static_cast<size_t>(part));
            outputCount_ += part;
            bytes += part;
            count -= part;
            if (outputCount_ == piece_ && !FlushOutput())
                return false;
        }
        return true;
    }

    bool Fill(uint8_t byte, int32_t count) {
        if (memory_) {
            std::memset(output_ + finalCount_, byte, static_cast<size_t>(count));
            finalCount_ += count;
            return true;
        }
        finalCount_ += count;
        while (count > 0) {
            int32_t part = piece_ - outputCount_;
            if (part > count)
                part = count;
            std::memset(output_ + outputCount_, byte, static_cast<size_t>(part));
            outputCount_ += part;
            count -= part;
            if (outputCount_ == piece_ && !FlushOutput())
                return false;
        }
        return true;
    }

    bool FlushOutput() {
        if (memory_ || outputCount_ == 0)
            return true;
        const int32_t count = outputCount_;
        outputCount_ = 0;
        return Deliver(output_, count);
    }

    // False, and every stage stops, when the sink asks to stop.
    bool Deliver(const uint8_t* bytes, int32_t count) {
        if (stopped_)
            return false;
        if (!sink_(object_, bytes, count)) {
            stopped_ = true;
            return false;
        }
        *delivered_ += count;
        return true;
    }

    uint8_t* window_;
    uint8_t* output_;
    int32_t piece_;
    int32_t capacity_;
    int32_t backRefBound_;
    bool memory_;         // output_ is the whole result, not a piece for the sink
    bool direct_ = false; // the back-reference stage writes into output_ itself
    CtByteSink sink_;
    void* object_;
    int32_t* delivered_;

    bool hasBackRef_ = false;
    bool hasRun_ = false;
    uint8_t backRef_ = 0;
    uint8_t run_ = 0;
    int32_t backRefCode_ = 0;
    int32_t finalCode_ = 0;
    bool stopped_ = false;

    // Back-reference window: [0, kHistory) earlier bytes, [kHistory, n_) new.
    int32_t windowEnd_ = 0;
    int32_t flushMark_ = 0;
    int32_t n_ = 0;
    int32_t produced_ = 0; // bytes the stage has produced in all
    uint8_t backRefSequence_[3] = {};
    int32_t backRefCarry_ = 0; // bytes of an unfinished escape sequence

    // Run-length stage or plain copy.
    uint8_t runLast_ = 0;
    int runPending_ = 0; // an escape byte ended the previous piece
    int32_t finalCount_ = 0;
    int32_t outputCount_ = 0;
};

} // namespace

namespace {

// Decodes up to room symbols into out and hands them to the stages, adding
// their number to *decoded; *got receives it. Returns 0, the decoder's
// failure or kCodeSinkStopped.
int32_t DecodePiece(CtRankDecoder& decoder, uint8_t* out, int32_t room, Restorer& stages, int32_t* decoded,
                    int32_t* got) {
    *got = decoder.DecodeSome(out, room);
    if (decoder.failure)
        return decoder.failure;
    *decoded += *got;
    if (*got > 0) {
        stages.Push(out, *got);
        if (stages.Stopped())
            return kCodeSinkStopped;
    }
    return 0;
}

// With the output at its capacity: one more symbol would not fit.
int32_t RefuseFurtherSymbol(CtRankDecoder& decoder) {
    uint8_t symbol = 0;
    const int more = decoder.NextSymbol(&symbol);
    if (decoder.failure)
        return decoder.failure;
    return more ? kCodeRankOutputFull : 0;
}

// CtRunStages: returns the code, *delivered the bytes delivered.
int32_t RunStages(const CtStreamHead& head, const uint8_t* data, int32_t length, int32_t capacity, int32_t backRefBound,
                  const CtRestoreOutput& output, int32_t pieceBytes, int32_t* delivered) {
    // Rank-code piece, back-reference window, output piece for a sink.
    const int32_t windowBytes = WindowBytes(pieceBytes);
    CtMem area(pieceBytes + windowBytes + (output.memory ? 0 : pieceBytes));
    if (!area.data)
        return kCodeNoScratch;
    uint8_t* rankPiece = area.data;
    uint8_t* window = rankPiece + pieceBytes;
    Restorer stages(window, window + windowBytes, pieceBytes, capacity, backRefBound, output, delivered);
    stages.SetStages(head.flags, head.run, head.backRef);

    if (head.flags & kFlagRankCode) {
        CtRankDecoder decoder;
        decoder.SetUp(data, length);
        if (decoder.failure)
            return decoder.failure;
        int32_t decoded = 0;
        for (;;) {
            const int32_t room = capacity - decoded < pieceBytes ? capacity - decoded : pieceBytes;
            int32_t got = 0;
            if (const int32_t code = DecodePiece(decoder, rankPiece, room, stages, &decoded, &got))
                return code;
            if (got < room)
                break;
            if (decoded == capacity) {
                if (const int32_t code = RefuseFurtherSymbol(decoder))
                    return code;
                break;
            }
        }
    } else {
        stages.Push(data, length);
        if (stages.Stopped())
            return kCodeSinkStopped;
    }
    stages.Finish();
    if (stages.Stopped())
        return kCodeSinkStopped;
    if (output.memory && !stages.Code())
        *delivered = stages.Produced();
    return stages.Code();
}

} // namespace

int32_t CtMaxStagePiece() {
    return (INT32_MAX - kHistory - kWindowSlack) / 3;
}

int32_t CtRunStages(const CtStreamHead& head, const uint8_t* data, int32_t length, int32_t capacity,
                    int32_t backRefBound, const CtRestoreOutput& output, int32_t pieceBytes, int32_t* code) {
    int32_t delivered = 0;
    *code = RunStages(head, data, length, capacity, backRefBound, output, pieceBytes, &delivered);
    return delivered;
}

namespace {

// Coded bytes kept back from the end of what was fed: a code (at most 12
// bits) decoded before them can meet none of the end rules, which only the
// last bytes of the whole coded data may meet.
constexpr int32_t kRankHold = 4;

} // namespace

struct CtStreamFeed::State {
    State(int32_t capacity, int32_t piece, CtByteSink sink, void* object)
        : capacity(capacity), piece(piece), area(Area(piece)), held(0),
          stages(area.data + piece, area.data + piece + WindowBytes(piece), piece, capacity, capacity + kScratchSlack,
                 Output(sink, object), &delivered) {}

    static CtRestoreOutput Output(CtByteSink sink, void* object) {
        CtRestoreOutput output;
        output.sink = sink;
        output.object = object;
        return output;
    }

    // Rank-code piece, back-reference window, output piece for the sink: the
    // layout of CtRunStages's area.
    static int32_t Area(int32_t piece) { return piece + WindowBytes(piece) + piece; }

    // The stream's head, one byte at a time until it is whole.
    void Head(const uint8_t** bytes, int32_t* length) {
        while (!headDone && *length > 0) {
            head[headHave++] = *(*bytes)++;
            --*length;
            CtStreamHead h;
            if (!CtReadStreamHead(head, headHave, &h))
                continue;
            const int32_t need = 1 + ((h.flags & kFlagRunLength) != 0) + ((h.flags & kFlagBackRef) != 0);
            if (headHave < need)
                continue;
            headDone = true;
            stages.SetStages(h.flags, h.run, h.backRef);
            rank = (h.flags & kFlagRankCode) != 0;
        }
    }

    // Returns 0, or the failure code.
    int32_t Hold(const uint8_t* bytes, int32_t length) {
        if (length > INT32_MAX - heldLength)
            return kCodeNoScratch;
        const int32_t need = heldLength + length;
        if (need > held.size || !held.data) {
            const int32_t grown = held.size > INT32_MAX / 2 ? INT32_MAX : 2 * held.size;
            if (!held.Allocate(need > grown ? need : grown))
                return kCodeNoScratch;
        }
        std::memcpy(held.data + heldLength, bytes, static_cast<size_t>(length));
        heldLength += length;
        return 0;
    }

    // Decodes what lies far enough from the end of the held bytes (all of
    // them at the end), then drops the bytes decoded. Returns 0, or the
    // failure code.
    int32_t Decode(bool last) {
        if (!rankReady) {
            if (heldLength < kRankHeaderFixed ||
                heldLength < (held.data[2] == 0 ? kRankSymbols : held.data[2]) + kRankHeaderFixed)
                return last ? kCodeRankShortHeader : 0;
            decoder.SetUp(held.data, heldLength);
            if (decoder.failure)
                return decoder.failure;
            rankReady = true;
            decoder.bytePosition = decoder.headerLength; // the header is dropped below
        }
        decoder.coded = held.data;
        decoder.codedLength = heldLength;
        uint8_t* out = area.data;
        for (;;) {
            int64_t room = capacity - decoded < piece ? capacity - decoded : piece;
            if (!last) {
                const int64_t safe =
                    (static_cast<int64_t>(heldLength) - kRankHold - decoder.bytePosition) * 8 - decoder.bitPosition;
                // A code is at most as long as the decoder's window.
                if (safe / CtRankDecoder::kWindowBits < room)
                    room = safe / CtRankDecoder::kWindowBits;
            }
            if (room <= 0) {
                if (decoded == capacity && (last || heldLength - decoder.bytePosition > kRankHold))
                    if (const int32_t code = RefuseFurtherSymbol(decoder))
                        return code;
                break;
            }
            int32_t got = 0;
            if (const int32_t code = DecodePiece(decoder, out, static_cast<int32_t>(room), stages, &decoded, &got))
                return code;
            if (got < room)
                break;
        }
        const int32_t used = decoder.bytePosition;
        std::memmove(held.data, held.data + used, static_cast<size_t>(heldLength - used));
        heldLength -= used;
        decoder.bytePosition = 0;
        return 0;
    }

    int32_t capacity;
    int32_t piece;
    CtMem area; // rank-code piece, back-reference window, output piece
    CtMem held; // rank-stage bytes not decoded yet
    int32_t heldLength = 0;
    int32_t delivered = 0;
    Restorer stages;
    uint8_t head[3] = {};
    int32_t headHave = 0;
    bool headDone = false;
    bool rank = false;
    bool rankReady = false;
    CtRankDecoder decoder;
    int32_t decoded = 0;
    int32_t code = 0;
    bool ended = false;
};

CtStreamFeed::CtStreamFeed(int32_t capacity, CtByteSink sink, void* object, int32_t pieceBytes) : state_(nullptr) {
    int32_t code = 0;
    if (capacity < 0 || !sink || pieceBytes < 1 || pieceBytes > CtMaxStagePiece())
        code = kCodeBadArgument;
    else if (capacity > INT32_MAX - kScratchSlack)
        code = kCodeNoScratch;
    state_ = new State(code ? 0 : capacity, code ? 1 : pieceBytes, sink, object);
    if (!code && !state_->area.data)
        code = kCodeNoScratch;
    state_->code = code;
}

CtStreamFeed::~CtStreamFeed() {
    delete state_;
}

bool CtStreamFeed::Feed(const uint8_t* bytes, int32_t length) {
    State& s = *state_;
    if (s.code || s.ended)
        return false;
    if (length < 0 || (!bytes && length > 0)) {
        s.code = kCodeBadArgument;
        return false;
    }
    s.Head(&bytes, &length);
    if (s.headDone && length > 0) {
        if (s.rank) {
            s.code = s.Hold(bytes, length);
            if (!s.code)
                s.code = s.Decode(false);
        } else {
            s.stages.Push(bytes, length);
            if (s.stages.Stopped())
                s.code = kCodeSinkStopped;
        }
    }
    return s.code == 0 && s.stages.Code() == 0;
}

int32_t CtStreamFeed::End() {
    State& s = *state_;
    if (s.ended)
        return s.code;
    s.ended = true;
    if (s.code)
        return s.code;
    if (!s.headDone)
        s.code = kCodeStreamShortHeader;
    else if (s.rank)
        s.code = s.Decode(true);
    if (!s.code) {
        s.stages.Finish();
        s.code = s.stages.Stopped() ? kCodeSinkStopped : s.stages.Code();
    }
    return s.code;
}

int32_t CtStreamFeed::Delivered() const {
    return state_->delivered;
}
