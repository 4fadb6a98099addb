// The cryptography behind the Authenticode check, from the system's own
// libraries: OpenSSL's libcrypto on Linux, CryptoAPI and BCrypt on Windows.
// Both give the same answers in the same words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velpack {

// What an Authenticode signature says of the program it was made for.
struct SignedDigest {
    std::string digestAlgorithm; // dotted object identifier of the image digest's hash
    std::vector<uint8_t> digest; // the image digest as signed
    std::string signer;          // the signing certificate's subject, e.g. "C=FR, O=Morvane, CN=Build"
};

// Reads the PKCS#7 signed data of an Authenticode certificate (der, size
// bytes) and checks that its one signer's signature covers the digest it
// carries; who the signer is, and whether anyone trusts it, is not checked.
// False with why when the block cannot be read or its signature does not hold.
bool ReadSignedDigest(const uint8_t* der, size_t size, SignedDigest* out, std::string* why);

// A hash named by its dotted object identifier (SHA-1 and the SHA-2 family).
class ImageHash {
  public:
    ImageHash();
    ~ImageHash();
    ImageHash(const ImageHash&) = delete;
    ImageHash& operator=(const ImageHash&) = delete;

    // False when the algorithm is not one of those.
    bool Start(const std::string& algorithm);
    void Update(const uint8_t* bytes, size_t size);
    std::vector<uint8_t> Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A certificate subject's attributes (dotted identifier, UTF-8 value) in the
// order they are encoded, as one line: the usual short names where there is
// one ("CN=Build, O=Morvane"), the identifier otherwise.
std::string SubjectLine(const std::vector<std::pair<std::string, std::string>>& attributes);

// The hash a dotted identifier names, as both systems' libraries name it
// ("SHA256"); null for any other algorithm.
const char* HashName(const std::string& algorithm);

// Identifiers both implementations look for.
inline constexpr char kOidSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
inline constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";

} // namespace velpack
