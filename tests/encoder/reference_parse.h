// The back-reference parser as it was before it was made faster.
#pragma once
#include "tools/encoder/stages.h"

namespace reference_parse {

vel_pack::Bytes ReferenceBackRefEncode(const uint8_t* data, size_t size, uint8_t escape,
                                       const vel_pack::BytePrices& prices, size_t segment = 0);

} // namespace reference_parse
