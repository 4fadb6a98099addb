// The rank-code stage of the encoder.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_encode {

// Rank code of one buffer: ranks by falling count, widths w0, w1, w2 chosen
// for the fewest bits, the table without a trailing zero byte when zero is
// the last rank.
struct RankPlan {
    bool usable = false;   // false for empty input
    uint8_t width[3] = {}; // w0, w1, w2
    int symbols = 0;       // ranks in use
    int tableSize = 0;     // entries written in the table
    uint8_t byteOfRank[256] = {};
    uint8_t rankOfByte[256] = {};
    uint64_t bits = 0;    // coded bits of the data
    size_t stageSize = 0; // header + table + coded bytes
};
RankPlan PlanRank(const Histogram& histogram, uint8_t lastByte);
// Bits of each byte's code under `plan`; bytes without a rank are priced as
// if they took the next rank, plus a share of their table entry.
BytePrices RankPrices(const RankPlan& plan);
Bytes RankEncode(const uint8_t* data, size_t size, const RankPlan& plan);
// The same, appended to `out`.
void RankEncode(const uint8_t* data, size_t size, const RankPlan& plan, Bytes* out);

// The same for data that comes in pieces, each call appending to `out`: the
// header and table, the whole bytes of the codes so far, and at the end the
// last bits and the end mark.
class RankStream {
  public:
    explicit RankStream(const RankPlan& plan);
    void Start(Bytes* out) const;
    void Put(const uint8_t* data, size_t size, Bytes* out);
    void End(Bytes* out);

  private:
    void PutChunk(const uint8_t* data, size_t size, Bytes* out);

    RankPlan plan_;
    // Code of each byte: k zero bits, a one bit, then w_k value bits.
    uint16_t code_[256] = {};
    uint8_t codeLength_[256] = {};
    uint64_t acc_ = 0; // the codes' bits not written yet, in the low `held_` bits
    int held_ = 0;
    bool any_ = false;
    uint8_t last_ = 0;
};

} // namespace vel_encode
