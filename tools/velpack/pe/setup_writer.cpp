#include "tools/velpack/pe/setup_writer.h"

#include "archive/format.h"
#include "resources/resource_ids.h"
#include "tools/velpack/io/bytes.h"
#include "tools/velpack/pe/pe_image.h"
#include "tools/velpack/pe/resource_types.h"

#include <algorithm>
#include <cstring>

namespace velpack {
namespace {

constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionMemRead = 0x40000000;
// The section table holds at most this many headers (the loader's limit).
constexpr size_t kMaxSections = 96;
constexpr char kResourceSectionName[kSectionNameSize] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
constexpr char kOldResourceSectionName[kSectionNameSize] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
// The resource section starts at a file offset of a whole page: a loader
// (Wine's among them) then maps the payload from the file instead of copying
// it into private memory when the setup program starts.
constexpr uint64_t kResourceFileAlignment = 4096;

} // namespace

uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
    uint64_t sum = 0;
    size_t n = file.size();
    // The field counts as zero (it may sit at an odd offset).
    auto byte = [&](size_t i) -> uint32_t {
        return i >= n || (i >= checksumOffset && i - checksumOffset < 4) ? 0 : file[i];
    };
    for (size_t i = 0; i < n; i += 2) {
        uint32_t word = byte(i) | byte(i + 1) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + n);
}

bool PeChecksumOffset(const std::vector<uint8_t>& file, size_t* offset, std::string* error) {
    PeImage pe;
    if (!ReadPeImage(file, &pe, error)) {
        return false;
    }
    *offset = pe.CheckSumOffset();
    return true;
}

bool CheckLauncher(const std::vector<uint8_t>& stub, bool allowPe32Plus, std::string* error) {
    PeImage pe;
    std::vector<ResourceLeaf> leaves;
    if (!ReadPeImage(stub, &pe, error)) {
        return false;
    }
    if (pe.IsDll()) {
        *error = "is a DLL, not a launcher program";
        return false;
    }
    if (pe.plus && !allowPe32Plus) {
        *error = "is a 64-bit (PE32+) program; the launcher is a 32-bit PE32 program "
                 "(--allow-pe32plus takes the x86_64 test build's)";
        return false;
    }
    uint16_t subsystem = pe.subsystem;
    if (subsystem != kSubsystemGui) {
        *error = subsystem == kSubsystemConsole
                     ? "is a console program; the launcher is a GUI program"
                     : "has subsystem " + std::to_string(subsystem) + "; the launcher is a GUI program";
        return false;
    }
    if (!ReadTree(stub, pe, &leaves, error)) {
        return false;
    }
    struct Wanted {
        uint32_t type;
        const char* name;
        const char* what;
    };
    const Wanted wanted[] = {{kTypeDialog, kLauncherDialog, "the dialog"},
                             {kTypeBitmap, kLauncherBitmap, "the bitmap"},
                             {kTypeGroupIcon, kLauncherIconGroup, "the icon group"}};
    std::vector<std::string> missing;
    for (const Wanted& w : wanted) {
        bool found = false;
        for (const ResourceLeaf& leaf : leaves) {
            found = found || (!leaf.type.named && leaf.type.id == w.type && SameKeyFolded(leaf.name, w.name));
        }
        if (!found) {
            missing.push_back(std::string(w.what) + " \"" + w.name + "\"");
        }
    }
    if (!missing.empty()) {
        std::string list;
        for (size_t i = 0; i < missing.size(); ++i) {
            list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        }
        *error = "is not a launcher: it lacks " + list;
        return false;
    }
    return true;
}

namespace {

// Where the new resource section goes.
struct Placement {
    bool reuse = false;  // the old resource section is rewritten in place
    size_t slot = 0;     // its section header's offset
    uint32_t oldRaw = 0; // raw size of the section it replaces
    uint64_t rva = 0;
    uint64_t rawAt = 0;
    uint64_t keptEnd = 0; // the stub's bytes kept in front of the section
    uint64_t rawEnd = 0;  // end of the sections' data in the file
};

// A whole page, and a whole file alignment unit where that is larger. An
// image whose sections are aligned on less than a page is loaded whole, its
// file offsets the same as its addresses: it keeps the linker's layout.
uint64_t SectionFileAlignment(const PeImage& pe) {
    if (pe.sectionAlignment < kResourceFileAlignment) {
        return pe.fileAlignment;
    }
    return std::max<uint64_t>(kResourceFileAlignment, pe.fileAlignment);
}

bool RvaFits(const Placement& place, std::string* error) {
    if (place.rva > INT32_MAX) {
        *error = "program's image is too large";
        return false;
    }
    return true;
}

// The stub's headers and resources, refused when it cannot carry a payload.
bool ReadStub(const std::vector<uint8_t>& stub, bool allowPe32Plus, PeImage* pe, std::vector<ResourceLeaf>* leaves,
              std::string* error) {
    if (!ReadPeImage(stub, pe, error) || !ReadTree(stub, *pe, leaves, error)) {
        return false;
    }
    if (pe->plus && !allowPe32Plus) {
        *error = "is a 64-bit (PE32+) program; setup programs are 32-bit PE32 programs";
        return false;
    }
    if (!pe->HasDirectory(kDirResource)) {
        *error = "program has no resource directory slot";
        return false;
    }
    return true;
}

// The signature covers the old bytes; it is dropped so the result can be
// signed again. Its table is left out later only when it ends the file
// behind everything else (the offset returned; UINT64_MAX otherwise): an
// entry pointing elsewhere cuts nothing.
uint64_t DropSignature(const PeImage& pe, std::vector<uint8_t>* f, std::vector<std::string>* warnings) {
    if (!pe.HasDirectory(kDirSecurity)) {
        return UINT64_MAX;
    }
    const DataDirectory& table = pe.directories[kDirSecurity];
    uint64_t at = table.rva; // a file offset for this directory
    uint64_t size = table.size;
    if (at == 0 && size == 0) {
        return UINT64_MAX;
    }
    warnings->push_back("signature removed (sign the setup program again)");
    Put32(*f, pe.DirectoryOffset(kDirSecurity), 0);
    Put32(*f, pe.DirectoryOffset(kDirSecurity) + 4, 0);
    return at + size <= f->size() && AlignUp(at + size, 8) >= f->size() ? at : UINT64_MAX;
}

// The old resource section is reused when it is the last section in the file
// and in memory and holds resources alone; otherwise a section is appended
// (the old one renamed so that tools looking resources up by name find the
// new ones).
bool PlaceSection(const PeImage& pe, std::vector<uint8_t>* f, Placement* place, std::string* error) {
    uint64_t rawEnd = 0;
    uint64_t virtualEnd = 0;
    for (const SectionHeader& s : pe.sections) {
        if (s.rawSize != 0) {
            rawEnd = std::max<uint64_t>(rawEnd, static_cast<uint64_t>(s.rawPointer) + s.rawSize);
        }
        virtualEnd = std::max<uint64_t>(virtualEnd,
                                        static_cast<uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize));
    }
    place->rawEnd = rawEnd;
    const uint32_t resourceRva = pe.directories[kDirResource].rva;
    if (!pe.sections.empty()) {
        const SectionHeader& last = pe.sections.back();
        // Only a section of resources alone: anything else in it would be lost.
        bool holdsResources = resourceRva == last.virtualAddress && std::memcmp(last.name, ".rsrc\0", 6) == 0;
        uint64_t lastRawEnd = static_cast<uint64_t>(last.rawPointer) + last.rawSize;
        uint64_t lastVirtualEnd = static_cast<uint64_t>(last.virtualAddress) + std::max(last.virtualSize, last.rawSize);
        // Nothing else may lie behind its start, in the file or in memory.
        bool alone = last.rawPointer >= pe.sizeOfHeaders && last.rawPointer >= last.headerOffset + kSectionHeaderSize;
        for (size_t i = 0; i + 1 < pe.sections.size(); ++i) {
            const SectionHeader& s = pe.sections[i];
            alone = alone && (s.rawSize == 0 || uint64_t{s.rawPointer} + s.rawSize <= last.rawPointer) &&
                    uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize) <= last.virtualAddress;
        }
        if (holdsResources && alone && last.rawSize != 0 && lastRawEnd == rawEnd && lastVirtualEnd == virtualEnd) {
            place->reuse = true;
            place->slot = last.headerOffset;
            place->oldRaw = last.rawSize;
            place->rva = last.virtualAddress;
            place->keptEnd = last.rawPointer;
            place->rawAt = AlignUp(last.rawPointer, SectionFileAlignment(pe));
            return RvaFits(*place, error);
        }
    }
    place->slot = pe.sectionTable + pe.sections.size() * kSectionHeaderSize;
    uint64_t firstRaw = pe.sizeOfHeaders;
    for (const SectionHeader& s : pe.sections) {
        if (s.rawSize != 0) {
            firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
        }
    }
    const size_t slot = place->slot;
    bool room = slot + kSectionHeaderSize <= firstRaw && slot + kSectionHeaderSize <= f->size() &&
                pe.sections.size() < kMaxSections;
    for (size_t i = 0; room && i < kSectionHeaderSize; ++i) {
        room = (*f)[slot + i] == 0;
    }
    if (!room) {
        *error = "no room for another section header in the program's headers";
        return false;
    }
    for (const SectionHeader& s : pe.sections) {
        if (s.NamedExactly(kResourceSectionName)) {
            std::memcpy(&(*f)[s.headerOffset], kOldResourceSectionName, kSectionNameSize);
        }
    }
    place->rva = AlignUp(std::max<uint64_t>(virtualEnd, pe.sizeOfHeaders), pe.sectionAlignment);
    // Right behind the sections, at the first whole page.
    place->keptEnd = std::max<uint64_t>(rawEnd, pe.sizeOfHeaders);
    place->rawAt = AlignUp(place->keptEnd, SectionFileAlignment(pe));
    return RvaFits(*place, error);
}

// The section header, the counts and sizes and the resource directory, all
// for the new section, in the bytes in front of it.
void UpdateHeaders(const PeImage& pe, const Placement& place, uint64_t sectionSize, uint64_t rawSize,
                   uint64_t imageSize, std::vector<uint8_t>* file) {
    std::vector<uint8_t>& f = *file;
    const size_t slot = place.slot;
    std::memcpy(&f[slot], kResourceSectionName, kSectionNameSize);
    Put32(f, slot + 8, static_cast<uint32_t>(sectionSize));
    Put32(f, slot + 12, static_cast<uint32_t>(place.rva));
    Put32(f, slot + 16, static_cast<uint32_t>(rawSize));
    Put32(f, slot + 20, static_cast<uint32_t>(place.rawAt));
    std::memset(&f[slot + 24], 0, 12);
    Put32(f, slot + 36, kSectionInitializedData | kSectionMemRead);
    if (!place.reuse) {
        Put16(f, pe.NumberOfSectionsOffset(), static_cast<uint32_t>(pe.sections.size() + 1));
    }
    Put32(f, pe.SizeOfInitializedDataOffset(),
          pe.sizeOfInitializedData - place.oldRaw + static_cast<uint32_t>(rawSize));
    Put32(f, pe.SizeOfImageOffset(), static_cast<uint32_t>(imageSize));
    Put32(f, pe.DirectoryOffset(kDirResource), static_cast<uint32_t>(place.rva));
    Put32(f, pe.DirectoryOffset(kDirResource) + 4, static_cast<uint32_t>(sectionSize));
}

// The checksum's sum of 16-bit words, unfolded, of bytes lying at offset at
// of the file (an odd offset makes the first byte a high half).
uint64_t WordSum(const uint8_t* bytes, size_t size, uint64_t at) {
    uint64_t low = 0;
    uint64_t high = 0;
    size_t i = 0;
    if (size != 0 && at % 2 != 0) {
        high += bytes[0];
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        low += bytes[i];
        high += bytes[i + 1];
    }
    if (i < size) {
        low += bytes[i];
    }
    return low + (high << 8);
}

// The checksum of a file of length bytes whose words sum to sum: the sum
// folded to 16 bits with the carries added back in, plus the length.
uint32_t FoldChecksum(uint64_t sum, uint64_t length) {
    uint64_t folded = sum == 0 ? 0 : (sum - 1) % 0xFFFF + 1;
    return static_cast<uint32_t>(folded + length);
}

} // namespace

struct SetupWriter::State {
    SetupSink sink;
    PeImage pe;
    std::vector<uint8_t> f; // the stub, its headers being rewritten
    std::vector<ResourceLeaf> leaves;
    Placement place;
    uint64_t certificateAt = UINT64_MAX;
    size_t payloadPiece = 0; // the payload's place among the section's data
    uint64_t front = 0;      // bytes written as zeros first, settled at the end
    uint64_t position = 0;
    uint64_t sum = 0;       // WordSum of what lies behind front
    uint64_t payloadAt = 0; // where the payload starts in the file
    uint64_t payloadSize = 0;
    bool failed = false;

    bool Put(const uint8_t* bytes, size_t size, std::string* error) {
        if (failed || !sink.write(bytes, size, error)) {
            failed = true;
            return false;
        }
        sum += WordSum(bytes, size, position);
        position += size;
        return true;
    }

    bool ZerosTo(uint64_t end, std::string* error) {
        static const uint8_t kZeros[4096] = {};
        while (position < end) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(end - position, sizeof kZeros));
            if (!Put(kZeros, n, error)) {
                return false;
            }
        }
        return true;
    }

    // The resources' data from piece `from` up to `to` (not included).
    bool Pieces(const SectionLayout& layout, size_t from, size_t to, std::string* error) {
        for (size_t i = from; i < to; ++i) {
            const auto& [at, leaf] = layout.data[i];
            if (!ZerosTo(place.rawAt + at, error) || !Put(leaf->data.data(), leaf->data.size(), error)) {
                return false;
            }
        }
        return true;
    }
};

SetupWriter::SetupWriter() = default;
SetupWriter::~SetupWriter() = default;

bool SetupWriter::Begin(const std::vector<uint8_t>& stub, const SetupSink& sink, std::vector<std::string>* warnings,
                        std::string* error, bool allowPe32Plus, const ResourceEdit& edit) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.sink = sink;
    std::vector<ResourceLeaf> leaves;
    if (!ReadStub(stub, allowPe32Plus, &s.pe, &leaves, error) || (edit && !edit(&leaves, error))) {
        return false;
    }
    s.f = stub;
    s.certificateAt = DropSignature(s.pe, &s.f, warnings);
    SectionLayout layout;
    if (!PlaceSection(s.pe, &s.f, &s.place, error)) {
        return false;
    }
    s.leaves = WithPayload(std::move(leaves), {});
    if (!LayOutSection(s.leaves, static_cast<uint32_t>(s.place.rva), 0, &layout, error)) {
        return false;
    }
    while (!IsPayloadLeaf(*layout.data[s.payloadPiece].second)) {
        ++s.payloadPiece;
    }
    // The headers and the section's head are written once the payload's
    // size is known; the resources in front of the payload keep their place.
    s.front = s.place.rawAt + layout.head.size();
    if (!s.ZerosTo(s.front, error)) {
        return false;
    }
    if (!s.Pieces(layout, 0, s.payloadPiece, error) ||
        !s.ZerosTo(s.place.rawAt + layout.data[s.payloadPiece].first, error)) {
        return false;
    }
    s.payloadAt = s.position;
    return true;
}

bool SetupWriter::Add(const uint8_t* bytes, size_t size, std::string* error) {
    State& s = *state_;
    s.payloadSize += size;
    return s.Put(bytes, size, error);
}

bool SetupWriter::Patch(uint64_t at, const uint8_t* bytes, size_t size, std::string* error) {
    State& s = *state_;
    if (s.failed || at > s.payloadSize || size > s.payloadSize - at) {
        s.failed = true;
        return false;
    }
    // The zeros there added nothing to the checksum's sum.
    s.sum += WordSum(bytes, size, s.payloadAt + at);
    if (!s.sink.writeAt(s.payloadAt + at, bytes, size, error)) {
        s.failed = true;
        return false;
    }
    return true;
}

bool SetupWriter::Finish(std::string* error) {
    State& s = *state_;
    const PeImage& pe = s.pe;
    const Placement& place = s.place;
    SectionLayout layout;
    if (s.failed || !LayOutSection(s.leaves, static_cast<uint32_t>(place.rva), s.payloadSize, &layout, error)) {
        return false;
    }
    const uint64_t rawSize = AlignUp(layout.size, pe.fileAlignment);
    const uint64_t imageSize = AlignUp(place.rva + layout.size, pe.sectionAlignment);
    // The bytes behind the sections (a symbol table, say) follow the new
    // section, without the dropped signature's table.
    const uint64_t overlayStart = place.reuse ? place.rawEnd : std::max<uint64_t>(place.rawEnd, pe.sizeOfHeaders);
    const uint64_t programEnd =
        s.certificateAt >= overlayStart && s.certificateAt < s.f.size() ? s.certificateAt : s.f.size();
    const uint64_t overlay = programEnd > overlayStart ? programEnd - overlayStart : 0;
    if (place.rawAt + rawSize + overlay > UINT32_MAX || imageSize > INT32_MAX) {
        *error = "setup program would be larger than a 32-bit program allows";
        return false;
    }
    if (!s.Pieces(layout, s.payloadPiece + 1, layout.data.size(), error) || !s.ZerosTo(place.rawAt + rawSize, error) ||
        (overlay != 0 && !s.Put(&s.f[static_cast<size_t>(overlayStart)], static_cast<size_t>(overlay), error))) {
        return false;
    }
    const uint32_t symbols = pe.pointerToSymbolTable;
    if (overlay != 0 && symbols >= overlayStart && symbols < programEnd) {
        Put32(s.f, pe.PointerToSymbolTableOffset(),
              static_cast<uint32_t>(symbols - overlayStart + place.rawAt + rawSize));
    }
    // The stub's bytes in front of the section, its head, and the headers
    // that describe them, the checksum over the whole program last.
    std::vector<uint8_t> front(s.f.begin(), s.f.begin() + static_cast<std::ptrdiff_t>(place.keptEnd));
    front.resize(static_cast<size_t>(place.rawAt), 0);
    front.insert(front.end(), layout.head.begin(), layout.head.end());
    UpdateHeaders(pe, place, layout.size, rawSize, imageSize, &front);
    Put32(front, pe.CheckSumOffset(), 0);
    Put32(front, pe.CheckSumOffset(), FoldChecksum(s.sum + WordSum(front.data(), front.size(), 0), s.position));
    return s.sink.writeAt(0, front.data(), front.size(), error);
}

bool EmbedPayload(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& payload, std::vector<uint8_t>* out,
                  std::vector<std::string>* warnings, std::string* error, bool allowPe32Plus,
                  const ResourceEdit& edit) {
    MemoryOutput program;
    SetupSink sink;
    sink.write = [&](const uint8_t* bytes, size_t size, std::string*) { return program.Write(bytes, size); };
    sink.writeAt = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* e) {
        return program.WriteAt(at, bytes, size, e);
    };
    SetupWriter writer;
    if (!writer.Begin(stub, sink, warnings, error, allowPe32Plus, edit) ||
        !writer.Add(payload.data(), payload.size(), error) || !writer.Finish(error)) {
        return false;
    }
    *out = std::move(program.bytes);
    return true;
}

} // namespace velpack
