// The resources of a PE32 program (PE32+ too, for the x86_64 test builds) as
// a tree of leaves: read from a program with every read bounded, edited, and
// laid out again as the bytes of a resource section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velpack {

class FileWindow;
struct PeImage;

// A resource name's UTF-16 text, shared by the copies of a key: a tree whose
// leaves all carry one long name holds it once.
class ResourceName {
  public:
    ResourceName() = default;
    ResourceName(std::u16string text) : text_(std::make_shared<const std::u16string>(std::move(text))) {}
    ResourceName(const char16_t* text) : ResourceName(std::u16string(text)) {}

    const std::u16string& Text() const;
    size_t size() const { return Text().size(); }
    char16_t operator[](size_t i) const { return Text()[i]; }

    // Two copies of one name compare without reading it.
    friend bool operator==(const ResourceName& a, const ResourceName& b) {
        return a.text_ == b.text_ || a.Text() == b.Text();
    }
    friend bool operator<(const ResourceName& a, const ResourceName& b) {
        return a.text_ != b.text_ && a.Text() < b.Text();
    }

  private:
    std::shared_ptr<const std::u16string> text_;
};

// A resource directory key: a UTF-16 name or a numeric id.
struct ResourceKey {
    bool named = false;
    ResourceName name;
    uint32_t id = 0;
};

// One resource (type / name / language) with its data.
struct ResourceLeaf {
    ResourceKey type;
    ResourceKey name;
    ResourceKey language;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
    // Where the data lay in the program it was read from.
    uint64_t fileOffset = 0;
    uint64_t fileSize = 0;
};

// True when key is the name given (ASCII), letters folded as Windows folds
// them when it looks a resource up.
bool SameKeyFolded(const ResourceKey& key, const char* name);

// A change to the stub's own resources (its icon, its version information)
// made before the payload is added; false with a message refuses the stub.
using ResourceEdit = std::function<bool(std::vector<ResourceLeaf>* leaves, std::string* error)>;

// True when the bytes start like a DOS/PE program ("MZ").
bool LooksLikeProgram(const std::vector<uint8_t>& file);

// All resources of a PE32 program (none when it has no resource directory).
bool ReadResources(const std::vector<uint8_t>& file, std::vector<ResourceLeaf>* leaves, std::string* error);

// The same from headers already read; a malformed tree is refused with a
// message.
template <typename File>
bool ReadTree(const File& file, const PeImage& pe, std::vector<ResourceLeaf>* leaves, std::string* error);

// The payload carried as resource "EXE_DATA" id 1 (any language).
bool FindPayload(const std::vector<uint8_t>& file, std::vector<uint8_t>* payload, std::string* error);

// Where FindPayload's payload lies in a program read through a window, its
// data left in the file; the same checks and messages.
bool LocatePayload(const FileWindow& file, uint64_t* offset, uint64_t* size, std::string* error);

// Whether leaf is the payload's resource.
bool IsPayloadLeaf(const ResourceLeaf& leaf);

// The resources with payload in place of an earlier one, whose language it keeps.
std::vector<ResourceLeaf> WithPayload(std::vector<ResourceLeaf> leaves, const std::vector<uint8_t>& payload);

// A resource section laid out: its head (every directory, then the data
// entries, then the name strings) and where each resource's data goes
// behind it (8-byte aligned), in file order.
struct SectionLayout {
    std::vector<uint8_t> head;
    std::vector<std::pair<uint64_t, const ResourceLeaf*>> data;
    uint64_t size = 0;
};

// Lays out a resource section at rva, the payload's data taking payloadSize
// bytes (it may be yet to come). False when it would not fit a 32-bit program.
bool LayOutSection(const std::vector<ResourceLeaf>& leaves, uint32_t rva, uint64_t payloadSize, SectionLayout* out,
                   std::string* error);

} // namespace velpack
