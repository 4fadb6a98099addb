// The run-length stage of the encoder.
#pragma once
#include "tools/encoder/byte_stats.h"

namespace vel_encode {

// Every run of at least `minRun` repeats of the last literal becomes escape R
// and a count; R itself is doubled.
Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun);

// The same stage over data that comes in pieces: Put appends what the bytes
// so far make, holding back a run that may go on; Cut ends that run where it
// stands (the next bytes start a new one). Put over pieces and then Cut make
// what RunLengthEncode makes of the pieces joined.
class RunLengthStream {
  public:
    RunLengthStream(uint8_t escape, size_t minRun) : escape_(escape), minRun_(minRun == 0 ? 1 : minRun) {}
    void Put(const uint8_t* data, size_t size, Bytes* out);
    void Cut(Bytes* out);

  private:
    uint8_t escape_;
    size_t minRun_;
    uint8_t last_ = 0; // the decoder repeats the last literal, zero before the first one
    size_t run_ = 0;   // repeats of last_ not written yet
};

} // namespace vel_encode
