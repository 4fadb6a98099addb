// The stages of the encoder, each in its own file, and the stream's header
// that announces them: for EncodeStream and for the tests and benchmarks that
// look at a single stage.
#pragma once
#include "tools/encoder/back_ref_greedy.h"
#include "tools/encoder/back_ref_optimal.h"
#include "tools/encoder/byte_stats.h"
#include "tools/encoder/rank_encode.h"
#include "tools/encoder/run_encode.h"

namespace vel_encode {

// The stream's header: the flags byte, then R when runs are on, then E when
// back references are on (R first, although the back-reference stage is
// undone before the run-length one).
Bytes StreamHeader(uint8_t flags, uint8_t run, uint8_t escape);

} // namespace vel_encode
