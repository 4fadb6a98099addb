/*
 * Builds a stream header: the flags byte, then the run byte and the escape byte, each only when
 * its flag is set.
 */
#include "tools/encoder/stages.h"

#include "archive/format.h"

namespace vel_encode {

Bytes StreamHeader(uint8_t flags, uint8_t run, uint8_t escape) {
    Bytes header{flags};
    if (flags & vel_format::kFlagRunLength)
        header.push_back(run);
    if (flags & vel_format::kFlagBackRef)
        header.push_back(escape);
    return header;
}

} // namespace vel_encode
