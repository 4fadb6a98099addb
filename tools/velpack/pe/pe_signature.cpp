#include "tools/velpack/pe/pe_signature.h"

#include "tools/velpack/io/file_window.h"
#include "tools/velpack/pe/pe_image.h"

#include <string>

namespace velpack {
namespace {

// WIN_CERTIFICATE: its length (header included), revision and type, then
// the certificate; entries follow each other on 8-byte boundaries.
constexpr size_t kCertificateHeaderSize = 8;
constexpr size_t kCertificateType = 6;
constexpr uint16_t kCertificatePkcsSignedData = 2;

} // namespace

template <typename File> bool HasAuthenticodeSignature(const File& file) {
    PeImage pe;
    std::string error;
    if (!ReadPeImage(file, &pe, &error) || !pe.HasDirectory(kDirSecurity)) {
        return false;
    }
    // This directory holds a file offset, not an address in memory.
    const uint64_t start = pe.directories[kDirSecurity].rva;
    const uint64_t end = start + pe.directories[kDirSecurity].size;
    ByteCursor<File> in(file);
    if (start == 0 || end > file.size()) {
        return false;
    }
    for (uint64_t at = start; at + kCertificateHeaderSize <= end;) {
        uint32_t length = in.U32(at);
        if (in.U16(at + kCertificateType) == kCertificatePkcsSignedData && length > kCertificateHeaderSize &&
            at + length <= end) {
            return true;
        }
        if (length < kCertificateHeaderSize) {
            return false;
        }
        at = AlignUp(at + length, 8);
    }
    return false;
}

template bool HasAuthenticodeSignature(const std::vector<uint8_t>& file);
template bool HasAuthenticodeSignature(const FileWindow& file);

} // namespace velpack
