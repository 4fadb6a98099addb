/*
 * Compresses one entry's data when an encoder is built in. The stream is kept only if it is
 * smaller than the data, fits a 32-bit size and restores byte for byte through the launcher's
 * decoder. Without the encoder the function returns false, so every entry is stored as it is.
 */
#include "tools/velpack/encode.h"

#include "archive/decompress.h"

#include <cstring>

#ifdef VEL_HAVE_ENCODER
#include "tools/encoder/encoder.h"
#endif

namespace velpack {

bool EncodeEntryData(const std::vector<uint8_t>& data, std::vector<uint8_t>* stream) {
#ifdef VEL_HAVE_ENCODER
    std::vector<uint8_t> candidate = vel_pack::EncodeStream(data.data(), data.size());
    // No output, no saving, or a stream too long for a 32-bit size: the data is stored instead.
    if (candidate.empty() || candidate.size() >= data.size() || candidate.size() > INT32_MAX) {
        return false;
    }
    // A stream is kept only when the launcher's own decoder gives the data back.
    std::vector<uint8_t> check(data.size() + 1, 0);
    int32_t code = 0;
    int32_t produced = CtDecompress(candidate.data(), static_cast<int32_t>(candidate.size()), check.data(),
                                    static_cast<int32_t>(data.size()), &code);
    if (code != 0 || produced != static_cast<int32_t>(data.size()) ||
        (!data.empty() && std::memcmp(check.data(), data.data(), data.size()) != 0)) {
        return false;
    }
    *stream = std::move(candidate);
    return true;
#else
    (void)data;
    (void)stream;
    // With no encoder built in, data is always stored.
    return false;
#endif
}

} // namespace velpack
