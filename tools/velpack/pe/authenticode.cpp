/*
 * Checks a PE program's Authenticode signature over either an in-memory byte vector or a
 * FileWindow. The two ReadRange overloads give HashRange and CheckAuthenticode one code path for
 * both. CheckAuthenticode reads the PE headers and requires the certificate table to lie after the
 * headers and end exactly at the end of the file. It walks the table's WIN_CERTIFICATE entries to
 * the first PKCS#7 one and parses the digest it signs. It then hashes the file in pieces of at
 * most 1 MiB, leaving out the checksum field and the security directory entry, and compares the
 * two digests. A file that does not read as a PE image, or has no security directory, yields
 * kNone.
 */
#include "tools/velpack/pe/authenticode.h"

#include "tools/velpack/io/file_window.h"
#include "tools/velpack/pe/pe_image.h"
#include "tools/velpack/pe/signed_data.h"

#include <algorithm>
#include <cstring>

namespace velpack {
namespace {

// WIN_CERTIFICATE: its length (header included), revision and type, then
// the certificate; entries follow each other on 8-byte boundaries.
constexpr uint64_t kCertificateHeaderSize = 8;
constexpr uint64_t kCertificateRevision = 4;
constexpr uint64_t kCertificateType = 6;
// Only revision 2.0 entries of the PKCS#7 type are taken; entries of any other revision or type
// are stepped over.
constexpr uint16_t kCertificateRevision2 = 0x0200;
constexpr uint16_t kCertificatePkcsSignedData = 2;
// 1 MiB per hash read, so a large program is never held whole in one buffer.
constexpr size_t kHashPiece = 1u << 20;

SignatureCheck Mismatch(const std::string& reason) {
    SignatureCheck check;
    check.state = SignatureState::kMismatch;
    check.reason = reason;
    return check;
}

bool ReadRange(const std::vector<uint8_t>& file, uint64_t at, uint8_t* into, size_t length, std::string* error) {
    // Checks at and then the remaining length, without forming at + length, so no sum can wrap.
    // Example: a 100-byte file, at 90 and length 20: 20 > 10, so the read is refused.
    if (at > file.size() || length > file.size() - at) {
        *error = "past the end of the file";
        return false;
    }
    std::memcpy(into, file.data() + at, length);
    return true;
}

bool ReadRange(const FileWindow& file, uint64_t at, uint8_t* into, size_t length, std::string* error) {
    return file.ReadAt(at, into, length, error);
}

// Feeds [from, to) of the file to the hash in pieces.
template <typename File>
bool HashRange(const File& file, uint64_t from, uint64_t to, ImageHash* hash, std::vector<uint8_t>* piece,
               std::string* error) {
    while (from < to) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, kHashPiece));
        if (!ReadRange(file, from, piece->data(), length, error)) {
            return false;
        }
        hash->Update(piece->data(), length);
        from += length;
    }
    return true;
}

} // namespace

template <typename File> SignatureCheck CheckAuthenticode(const File& file) {
    PeImage pe;
    std::string error;
    // A header read failure or an empty security directory means "unsigned", not a mismatch.
    if (!ReadPeImage(file, &pe, &error) || !pe.HasDirectory(kDirSecurity) || pe.directories[kDirSecurity].size == 0) {
        return SignatureCheck();
    }
    // This directory holds a file offset, not an address in memory.
    const uint64_t start = pe.directories[kDirSecurity].rva;
    const uint64_t end = start + pe.directories[kDirSecurity].size;
    const uint64_t checksumAt = pe.CheckSumOffset();
    const uint64_t directoryAt = pe.DirectoryOffset(kDirSecurity);
    if (end > file.size()) {
        return Mismatch("the certificate table runs past the end of the file");
    }
    // The last hashed range starts at directoryAt + 8 and ends at start, so the table must not
    // begin before the directory entry ends.
    if (start < directoryAt + 8) {
        return Mismatch("the certificate table overlaps the program's headers");
    }
    // Bytes appended after the table would lie outside every hashed range, so they are reported
    // rather than silently left unverified.
    if (end != file.size()) {
        return Mismatch("bytes behind the certificate table are not covered by the signature");
    }
    // The first PKCS#7 certificate is the signature the system checks.
    ByteCursor<File> in(file);
    uint64_t blockAt = 0;
    uint64_t blockSize = 0;
    // The walk stops at the first PKCS#7 entry or when fewer than 8 bytes remain. An entry of
    // exactly 8 bytes leaves blockSize 0, so the walk goes on past it.
    for (uint64_t at = start; at + kCertificateHeaderSize <= end && blockSize == 0;) {
        const uint32_t length = in.U32(at);
        // length includes the 8-byte header and must fit in what remains of the table.
        if (length < kCertificateHeaderSize || length > end - at) {
            return Mismatch("the certificate table is damaged");
        }
        if (in.U16(at + kCertificateRevision) == kCertificateRevision2 &&
            in.U16(at + kCertificateType) == kCertificatePkcsSignedData) {
            blockAt = at + kCertificateHeaderSize;
            blockSize = length - kCertificateHeaderSize;
        }
        // Entries start on 8-byte boundaries. Example: an entry at 0x1000 of length 0x51D puts the
        // next one at AlignUp(0x151D, 8) = 0x1520.
        at = AlignUp(at + length, 8);
    }
    if (blockSize == 0) {
        return Mismatch("the certificate table holds no Authenticode signature");
    }
    // Caps the allocation below, whatever length the table claims.
    if (blockSize > kSignatureBlockMax) {
        return Mismatch("the signature block is larger than any real one");
    }
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    if (!ReadRange(file, blockAt, block.data(), block.size(), &error)) {
        return Mismatch("the signature block cannot be read: " + error);
    }
    SignedDigest signedDigest;
    if (!ReadSignedDigest(block.data(), block.size(), &signedDigest, &error)) {
        return Mismatch(error);
    }
    ImageHash hash;
    // Start fails when the signed digest names an algorithm ImageHash cannot compute.
    if (!hash.Start(signedDigest.digestAlgorithm)) {
        return Mismatch("the signature uses a digest algorithm velpack does not know");
    }
    // Every hashed range ends at or before start, so a buffer of min(start, 1 MiB) holds any piece
    // HashRange asks for.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(start, kHashPiece)));
    // Three ranges: up to the 4-byte checksum, from it to the security directory entry, and past
    // that 8-byte entry to the table.
    if (!HashRange(file, 0, checksumAt, &hash, &piece, &error) ||
        !HashRange(file, checksumAt + 4, directoryAt, &hash, &piece, &error) ||
        !HashRange(file, directoryAt + 8, start, &hash, &piece, &error)) {
        return Mismatch("the program cannot be read: " + error);
    }
    if (hash.Finish() != signedDigest.digest) {
        return Mismatch("the image digest differs from the signed one");
    }
    SignatureCheck check;
    check.state = SignatureState::kMatches;
    check.signer = signedDigest.signer;
    return check;
}

std::string SignatureText(const SignatureCheck& check) {
    switch (check.state) {
    case SignatureState::kNone:
        return "no Authenticode signature";
    case SignatureState::kMatches:
        return "signature: digest matches (signer: " + check.signer + "), trust not checked";
    case SignatureState::kMismatch:
        break;
    }
    return "signature: does NOT match the file (" + check.reason + ")";
}

// Only these two File types are instantiated, matching the header's list; any other type would
// fail to link.
template SignatureCheck CheckAuthenticode(const std::vector<uint8_t>& file);
template SignatureCheck CheckAuthenticode(const FileWindow& file);

} // namespace velpack
