// Whether a program carries an Authenticode signature: a certificate table
// (the security data directory) holding a PKCS#7 signed-data certificate.
// Its presence only: trust is the signing tool's business.
#pragma once
#include <cstdint>
#include <vector>

namespace velpack {

// False too for bytes that are not a PE program or whose table lies outside
// them. File: std::vector<uint8_t> or FileWindow.
template <typename File> bool HasAuthenticodeSignature(const File& file);

} // namespace velpack
