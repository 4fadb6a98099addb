// Whether a program carries an Authenticode signature: a certificate table
// (the security data directory) holding a PKCS#7 signed-data certificate.
// Its presence only: trust is the signing tool's business.
#pragma once
#include <cstdint>
#include <vector>

namespace velpack {

// False too for bytes that are not a PE program or whose table lies outside them.
bool HasAuthenticodeSignature(const std::vector<uint8_t>& file);

} // namespace velpack
