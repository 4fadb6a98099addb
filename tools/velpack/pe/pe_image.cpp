/*
 * Reads a PE program's DOS, COFF and optional headers and its section table into a PeImage, from
 * bytes in memory or a FileWindow, and maps addresses in memory (RVAs) to file offsets through
 * that section table. ReadPeImage runs three readers in order, each relying on offsets the one
 * before stored: the COFF reader sets coffHeader and optional, the optional-header reader uses
 * sizeOfOptionalHeader, and the section-table reader starts at optional plus that size. Every
 * header read goes through a ByteCursor, so a header past the file's end fails instead of being
 * read. The little-endian writers and AlignUp serve code that rewrites these fields.
 */
#include "tools/velpack/pe/pe_image.h"

#include "tools/velpack/io/file_window.h"

#include <algorithm>
#include <cstring>

namespace velpack {
namespace {

// The whole 64-byte DOS header must be present, because the PE header's offset (e_lfanew) is read
// from 0x3C inside it.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosLfanew = 0x3C;
constexpr size_t kPeSignatureSize = 4;
constexpr uint32_t kPeSignature = 0x00004550; // "PE\0\0"
// COFF file header.
constexpr size_t kCoffHeaderSize = 20;
// Offsets within the 20-byte COFF header, counted from its start just after the 4-byte signature.
constexpr size_t kCoffNumberOfSections = 2;
constexpr size_t kCoffPointerToSymbolTable = 8;
constexpr size_t kCoffSizeOfOptionalHeader = 16;
constexpr size_t kCoffCharacteristics = 18;
// Optional header (the same offsets in PE32 and PE32+ up to the subsystem).
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kOptMagic = 0;
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptSubsystem = 68;
// These sit 16 bytes further in PE32+ (a 64-bit image base and stack sizes).
constexpr size_t kOptNumberOfRvaAndSizes = 92;
constexpr size_t kOptDataDirectories = 96;
constexpr size_t kOptPlusShift = 16;
constexpr size_t kDataDirectorySize = 8;
// The largest file alignment accepted, 65536; ReadOptionalHeader also requires a power of two.
constexpr uint32_t kMaxFileAlignment = 0x10000;
// Section header.
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionRawSize = 16;
constexpr size_t kSectionRawPointer = 20;

// v & (v - 1) clears the lowest set bit, so the result is zero only when exactly one bit is set:
// 0x200 & 0x1FF is 0, while 0x300 & 0x2FF is 0x200; 0 is excluded explicitly.
bool PowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Stores the message and returns false, so a check can end as "return ok || Refuse(...)".
bool Refuse(std::string* error, const char* text) {
    *error = text;
    return false;
}

template <typename File> bool ReadCoffHeader(const File& f, PeImage* pe, std::string* error) {
    ByteCursor<File> in(f);
    // The size check comes first, so f[0] and f[1] and the e_lfanew read below all lie inside the
    // file.
    if (f.size() < kDosHeaderSize || f[0] != 'M' || f[1] != 'Z') {
        return Refuse(error, "not a Windows program (no MZ header)");
    }
    pe->lfanew = in.U32(kDosLfanew);
    uint64_t peAt = pe->lfanew;
    // One Has call covers the signature and the whole COFF header, so the reads that follow all
    // lie within the 24 bytes it checked, whatever 32-bit value e_lfanew holds.
    if (!in.Has(peAt, kPeSignatureSize + kCoffHeaderSize) || in.U32(peAt) != kPeSignature) {
        return Refuse(error, "not a PE program (no PE header)");
    }
    pe->coffHeader = static_cast<size_t>(peAt) + kPeSignatureSize;
    pe->numberOfSections = in.U16(pe->coffHeader + kCoffNumberOfSections);
    pe->pointerToSymbolTable = in.U32(pe->coffHeader + kCoffPointerToSymbolTable);
    pe->sizeOfOptionalHeader = in.U16(pe->coffHeader + kCoffSizeOfOptionalHeader);
    pe->characteristics = in.U16(pe->coffHeader + kCoffCharacteristics);
    // The optional header directly follows the COFF header; its declared size is checked only by
    // ReadOptionalHeader.
    pe->optional = pe->coffHeader + kCoffHeaderSize;
    return in.Ok() || Refuse(error, "not a PE program (no PE header)");
}

template <typename File> bool ReadOptionalHeader(const File& f, PeImage* pe, std::string* error) {
    ByteCursor<File> in(f);
    // The whole declared optional header must lie in the file and be at least 96 bytes, so every
    // field up to a PE32 header's first data directory is present.
    const size_t size = pe->sizeOfOptionalHeader;
    if (size < kOptDataDirectories || !in.Has(pe->optional, size)) {
        return Refuse(error, "optional header is missing or cut short");
    }
    uint16_t magic = in.U16(pe->optional + kOptMagic);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) {
        return Refuse(error, "not a PE32 (or PE32+) program");
    }
    pe->plus = magic == kPe32PlusMagic;
    const size_t shift = pe->plus ? kOptPlusShift : 0;
    // A PE32+ header needs 16 more bytes before its directories, 112 in all.
    if (size < kOptDataDirectories + shift) {
        return Refuse(error, "optional header is missing or cut short");
    }
    pe->sizeOfInitializedData = in.U32(pe->optional + kOptSizeOfInitializedData);
    pe->sectionAlignment = in.U32(pe->optional + kOptSectionAlignment);
    pe->fileAlignment = in.U32(pe->optional + kOptFileAlignment);
    pe->sizeOfImage = in.U32(pe->optional + kOptSizeOfImage);
    pe->sizeOfHeaders = in.U32(pe->optional + kOptSizeOfHeaders);
    pe->checkSum = in.U32(pe->optional + kOptCheckSum);
    pe->subsystem = in.U16(pe->optional + kOptSubsystem);
    const uint32_t declared = in.U32(pe->optional + kOptNumberOfRvaAndSizes + shift);
    pe->directoriesOffset = pe->optional + kOptDataDirectories + shift;
    // Only as many directories as the declared header size can hold are kept, whatever the count
    // field says: a 224-byte PE32 header holds (224 - 96) / 8 = 16, so a declared count of
    // 0xFFFFFFFF still yields 16.
    const uint32_t fitting = static_cast<uint32_t>((size - kOptDataDirectories - shift) / kDataDirectorySize);
    pe->directories.resize(std::min(declared, fitting));
    for (uint32_t i = 0; i < pe->directories.size(); ++i) {
        // DirectoryOffset depends on directoriesOffset, so it must be set before this loop.
        pe->directories[i].rva = in.U32(pe->DirectoryOffset(i));
        pe->directories[i].size = in.U32(pe->DirectoryOffset(i) + 4);
    }
    if (!in.Ok()) {
        return Refuse(error, "optional header is missing or cut short");
    }
    // PowerOfTwo also rejects 0, which matters because AlignUp divides by the alignment.
    if (!PowerOfTwo(pe->fileAlignment) || pe->fileAlignment > kMaxFileAlignment || !PowerOfTwo(pe->sectionAlignment) ||
        pe->sectionAlignment < pe->fileAlignment) {
        return Refuse(error, "section or file alignment is not valid");
    }
    // Only the declared header size is compared with the file; a value equal to the file size
    // passes.
    if (pe->sizeOfHeaders > f.size()) {
        return Refuse(error, "headers are larger than the file");
    }
    return true;
}

template <typename File> bool ReadSectionTable(const File& f, PeImage* pe, std::string* error) {
    ByteCursor<File> in(f);
    // The table begins where the declared optional-header size ends, not after the fields actually
    // read.
    pe->sectionTable = pe->optional + pe->sizeOfOptionalHeader;
    // The product is taken in 64 bits; at most 65535 headers of 40 bytes each.
    if (!in.Has(pe->sectionTable, static_cast<uint64_t>(pe->numberOfSections) * kSectionHeaderSize)) {
        return Refuse(error, "section table runs past the end of the file");
    }
    pe->sections.clear();
    for (uint16_t i = 0; i < pe->numberOfSections; ++i) {
        SectionHeader s;
        s.headerOffset = pe->sectionTable + i * kSectionHeaderSize;
        for (size_t c = 0; c < kSectionNameSize; ++c) {
            s.name[c] = static_cast<char>(f[s.headerOffset + c]);
        }
        s.virtualSize = in.U32(s.headerOffset + kSectionVirtualSize);
        s.virtualAddress = in.U32(s.headerOffset + kSectionVirtualAddress);
        s.rawSize = in.U32(s.headerOffset + kSectionRawSize);
        s.rawPointer = in.U32(s.headerOffset + kSectionRawPointer);
        // A section with no raw data may carry any pointer; one with data must lie wholly inside
        // the file.
        if (s.rawSize != 0 && !in.Has(s.rawPointer, s.rawSize)) {
            return Refuse(error, "section data runs past the end of the file");
        }
        pe->sections.push_back(s);
    }
    return true;
}

} // namespace

// All 8 bytes are compared, so a shorter wanted name matches only zero padding: ".rsrc" matches a
// header whose last three name bytes are zero.
bool SectionHeader::NamedExactly(const char (&wanted)[kSectionNameSize]) const {
    return std::memcmp(name, wanted, kSectionNameSize) == 0;
}

// These offsets come from positions ReadPeImage stored, so they mean something only after a
// successful read.
size_t PeImage::NumberOfSectionsOffset() const {
    return coffHeader + kCoffNumberOfSections;
}
size_t PeImage::PointerToSymbolTableOffset() const {
    return coffHeader + kCoffPointerToSymbolTable;
}
size_t PeImage::SizeOfInitializedDataOffset() const {
    return optional + kOptSizeOfInitializedData;
}
size_t PeImage::SizeOfImageOffset() const {
    return optional + kOptSizeOfImage;
}
size_t PeImage::CheckSumOffset() const {
    return optional + kOptCheckSum;
}

// Stops at the first reader that fails, leaving pe partly filled and error set by that reader.
template <typename File> bool ReadPeImage(const File& file, PeImage* pe, std::string* error) {
    return ReadCoffHeader(file, pe, error) && ReadOptionalHeader(file, pe, error) && ReadSectionTable(file, pe, error);
}

namespace {

// Bytes of a section that come from the file: its raw data, cut to its virtual size.
uint64_t MappedSize(const SectionHeader& s) {
    // A virtual size of 0 counts the raw size alone; otherwise the smaller wins, e.g. virtual
    // 0x1200 with raw 0x1400 gives 0x1200, so trailing file padding is excluded.
    return s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
}

} // namespace

// Takes the first section whose range contains [rva, rva + length), e.g. a section at 0x1000 with
// 0x200 mapped bytes and rawPointer 0x400 maps rva 0x1010, length 0x10, to 0x410; if that
// section's file bytes fall short, false is returned without trying later sections.
template <typename File>
bool RvaToOffset(const File& file, const PeImage& pe, uint32_t rva, uint64_t length, uint64_t* offset) {
    for (const SectionHeader& s : pe.sections) {
        uint64_t mapped = MappedSize(s);
        uint64_t start = s.virtualAddress;
        // rva - start is computed only once rva >= start holds, so it cannot wrap, and adding
        // length happens in 64 bits.
        if (rva >= start && rva - start + length <= mapped) {
            uint64_t at = static_cast<uint64_t>(s.rawPointer) + (rva - start);
            if (at + length <= file.size()) {
                *offset = at;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Unlike RvaToOffset, this needs only rva inside the section and returns the section's mapped size
// clipped to what the file holds after rawPointer, not the bytes remaining after rva.
template <typename File> uint64_t SectionBytesAt(const File& file, const PeImage& pe, uint32_t rva) {
    for (const SectionHeader& s : pe.sections) {
        const uint64_t mapped = MappedSize(s);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < mapped) {
            return s.rawPointer < file.size() ? std::min<uint64_t>(mapped, file.size() - s.rawPointer) : 0;
        }
    }
    return 0;
}

// Explicit instantiations for both file kinds, since these templates are defined here and only
// declared in the header.
template bool ReadPeImage(const std::vector<uint8_t>& file, PeImage* pe, std::string* error);
template bool ReadPeImage(const FileWindow& file, PeImage* pe, std::string* error);
template bool RvaToOffset(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t rva, uint64_t length,
                          uint64_t* offset);
template bool RvaToOffset(const FileWindow& file, const PeImage& pe, uint32_t rva, uint64_t length, uint64_t* offset);
template uint64_t SectionBytesAt(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t rva);
template uint64_t SectionBytesAt(const FileWindow& file, const PeImage& pe, uint32_t rva);

// Writes the low 16 bits of value, low byte first.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Rounds up to a multiple of alignment: AlignUp(13, 8) is (13 + 7) / 8 * 8 = 16, and an exact
// multiple stays as it is.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace velpack
