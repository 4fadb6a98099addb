#include "tools/velpack/payload/encode.h"

#include "tools/encoder/encoder.h"

#include <cstdint>

namespace velpack {

bool EncodeEntryData(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>* stream) {
    // The encoder keeps a stream only when the launcher's own stages give the
    // data back from it.
    std::vector<uint8_t> candidate =
        vel_encode::EncodeStream(data.data(), data.size(), vel_encode::LevelOptions(level));
    if (candidate.empty() || candidate.size() >= data.size() || candidate.size() > INT32_MAX) {
        return false;
    }
    *stream = std::move(candidate);
    return true;
}

} // namespace velpack
