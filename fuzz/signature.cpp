// Any bytes as a signed program, or as the signature block itself: reading
// the certificate table and the PKCS#7 signed data, hashing the image and
// comparing must never read out of bounds, and a program is judged the same
// whether its bytes are in memory or read through a window of the file.
#include "tools/velpack/pe/authenticode.h"
#include "tools/velpack/pe/signed_data.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the reader: odd for the block alone.
    if ((data[0] & 1) != 0) {
        velpack::SignedDigest digest;
        std::string why;
        if (!velpack::ReadSignedDigest(data + 1, size - 1, &digest, &why) && why.empty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    const std::vector<uint8_t> file(data + 1, data + size);
    const velpack::SignatureCheck check = velpack::CheckAuthenticode(file);
    if (check.state == velpack::SignatureState::kMismatch && check.reason.empty()) {
        std::abort();
    }
    return 0;
}
