// The headers of a PE32 (or PE32+) program read into named fields through a
// bounded cursor: a header that does not fit the file is refused, never read
// past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

class FileWindow;

// Little-endian reads at offsets of a file (its bytes in memory, or a
// FileWindow). A read that does not fit the file gives 0 and fails the
// cursor for good, so a run of reads is checked once.
template <typename File> class ByteCursor {
  public:
    explicit ByteCursor(const File& bytes) : bytes_(bytes) {}

    bool Has(uint64_t at, uint64_t length) const {
        const uint64_t size = bytes_.size();
        return at <= size && length <= size - at;
    }
    uint16_t U16(uint64_t at) { return static_cast<uint16_t>(Read(at, 2)); }
    uint32_t U32(uint64_t at) { return Read(at, 4); }
    // False once any read went past the end.
    bool Ok() const { return ok_; }

  private:
    uint32_t Read(uint64_t at, int length) {
        if (!ok_ || !Has(at, static_cast<uint64_t>(length))) {
            ok_ = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = length - 1; i >= 0; --i) {
            value = value << 8 | bytes_[at + static_cast<uint64_t>(i)];
        }
        return value;
    }

    const File& bytes_;
    bool ok_ = true;
};

// Data directory slots the packer reads or rewrites.
inline constexpr uint32_t kDirResource = 2;
inline constexpr uint32_t kDirSecurity = 4;
inline constexpr size_t kSectionHeaderSize = 40;
inline constexpr size_t kSectionNameSize = 8;
// Characteristics of the image file.
inline constexpr uint16_t kFileDll = 0x2000;
// Subsystems.
inline constexpr uint16_t kSubsystemGui = 2;
inline constexpr uint16_t kSubsystemConsole = 3;

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct SectionHeader {
    size_t headerOffset = 0; // where the header lies in the file
    char name[kSectionNameSize] = {};
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;

    bool NamedExactly(const char (&wanted)[kSectionNameSize]) const;
};

struct PeImage {
    // DOS header.
    uint32_t lfanew = 0;
    // COFF file header (behind the "PE\0\0" signature).
    size_t coffHeader = 0;
    uint16_t numberOfSections = 0;
    uint32_t pointerToSymbolTable = 0;
    uint16_t sizeOfOptionalHeader = 0;
    uint16_t characteristics = 0;
    // Optional header.
    size_t optional = 0;
    bool plus = false; // PE32+ (the x86_64 test builds' programs)
    uint32_t sizeOfInitializedData = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t checkSum = 0;
    uint16_t subsystem = 0;
    // Data directories that fit the optional header, at most the declared count.
    size_t directoriesOffset = 0;
    std::vector<DataDirectory> directories;
    // Section table.
    size_t sectionTable = 0;
    std::vector<SectionHeader> sections;

    // Where fields lie in the file, for rewriting them.
    size_t NumberOfSectionsOffset() const;
    size_t PointerToSymbolTableOffset() const;
    size_t SizeOfInitializedDataOffset() const;
    size_t SizeOfImageOffset() const;
    size_t CheckSumOffset() const;
    size_t DirectoryOffset(uint32_t index) const { return directoriesOffset + 8u * index; }

    bool HasDirectory(uint32_t index) const { return index < directories.size(); }
    bool IsDll() const { return (characteristics & kFileDll) != 0; }
};

// Reads the headers; false with a message when the file is not a PE32(+)
// program or a header, the alignments or the section table do not hold.
// File: std::vector<uint8_t> or FileWindow.
template <typename File> bool ReadPeImage(const File& file, PeImage* pe, std::string* error);

// File offset of the bytes [rva, rva + length) when they lie in one
// section's data present in the file.
template <typename File>
bool RvaToOffset(const File& file, const PeImage& pe, uint32_t rva, uint64_t length, uint64_t* offset);

// Bytes of the section holding rva that are present in the file, the whole
// section's (0 when no section holds it): what a table in it can fill.
template <typename File> uint64_t SectionBytesAt(const File& file, const PeImage& pe, uint32_t rva);

// Writes of little-endian fields at offsets the caller has checked.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

uint64_t AlignUp(uint64_t value, uint64_t alignment);

} // namespace velpack
