// A setup program made from the launcher's image and a payload: the image
// rewritten around a new resource section, with every read of the program's
// bytes bounded; a malformed program is refused with a message.
#pragma once
#include "tools/velpack/pe/resource_tree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velpack {

// Where a setup program's bytes go: in order, and, at the end, over bytes
// written before (the headers, settled once the payload is complete).
struct SetupSink {
    std::function<bool(const uint8_t* bytes, size_t size, std::string* error)> write;
    std::function<bool(uint64_t at, const uint8_t* bytes, size_t size, std::string* error)> writeAt;
};

// A setup program written as its payload comes, never held whole: the
// stub's image and the resources in front of the payload, the payload piece
// by piece, then the resources behind it and the bytes behind the sections;
// Finish rewrites the headers and the resource section's head. The bytes
// are those of EmbedPayload.
class SetupWriter {
  public:
    SetupWriter();
    ~SetupWriter();
    SetupWriter(const SetupWriter&) = delete;
    SetupWriter& operator=(const SetupWriter&) = delete;

    // False with a message when stub cannot carry a payload (as EmbedPayload).
    bool Begin(const std::vector<uint8_t>& stub, const SetupSink& sink, std::vector<std::string>* warnings,
               std::string* error, bool allowPe32Plus = false, const ResourceEdit& edit = nullptr);
    bool Add(const uint8_t* bytes, size_t size, std::string* error);
    // Rewrites payload bytes that Add wrote as zeros, `at` counted from the
    // payload's start (a header settled once what follows it is out).
    bool Patch(uint64_t at, const uint8_t* bytes, size_t size, std::string* error);
    // False when the program would not fit the format's 32-bit fields.
    bool Finish(std::string* error);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The setup program: stub with payload as "EXE_DATA" id 1 beside its other
// resources (an earlier "EXE_DATA" id 1 is replaced), the signature removed
// (with a warning), the checksum recomputed. A PE32+ stub (the x86_64 test
// builds' launcher) only when allowPe32Plus: setup programs are PE32. edit,
// when given, changes the stub's resources first.
bool EmbedPayload(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& payload, std::vector<uint8_t>* out,
                  std::vector<std::string>* warnings, std::string* error, bool allowPe32Plus = false,
                  const ResourceEdit& edit = nullptr);

// Whether stub can be the launcher of a setup program: a PE32 program (PE32+
// only when allowPe32Plus), not a DLL, of the GUI subsystem, carrying the
// launcher's dialog, bitmap and icon group. False with the reason otherwise.
bool CheckLauncher(const std::vector<uint8_t>& stub, bool allowPe32Plus, std::string* error);

// The optional header's checksum of a PE file, its own field left out.
// checksumOffset is the field's position in the file.
uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset);

// Where the checksum field of a PE file lies; false when not a PE32(+) file.
bool PeChecksumOffset(const std::vector<uint8_t>& file, size_t* offset, std::string* error);

} // namespace velpack
