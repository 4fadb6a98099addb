// A program's Authenticode signature checked against the program: the image
// digest computed as the signing tools do (the whole file up to the
// certificate table, less the checksum field and the table's directory
// entry) and compared with the digest the signer signed. Whether the signer
// is trusted is left to the system that runs the program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

enum class SignatureState { kNone, kMatches, kMismatch };

struct SignatureCheck {
    SignatureState state = SignatureState::kNone;
    std::string signer; // the signing certificate's subject, when it matches
    std::string reason; // why it does not match
};

// The check of a PE program's bytes; a file that is not one has no
// signature. File: std::vector<uint8_t> or FileWindow.
template <typename File> SignatureCheck CheckAuthenticode(const File& file);

// What a summary line says of it: "no Authenticode signature",
// "signature: digest matches (signer: ...), trust not checked" or
// "signature: does NOT match the file (...)".
std::string SignatureText(const SignatureCheck& check);

// Largest signature block read (real ones are a few KiB with their chain).
inline constexpr uint32_t kSignatureBlockMax = 16u << 20;

} // namespace velpack
