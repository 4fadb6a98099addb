// The few file system operations the packer needs; paths are UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velpack {

enum class PathKind { kMissing, kFile, kFolder, kOther };

struct PathInfo {
    PathKind kind = PathKind::kMissing;
    uint64_t size = 0;
    uint64_t fileTime = 0; // last-write time, 100 ns units since 1601 (UTC)
};

// False with a message only when the path exists but cannot be examined;
// a missing path is kMissing.
bool StatPath(const std::string& path, PathInfo* info, std::string* error);

// Where a path leads when it is itself a symbolic link (on Windows, a
// symbolic link or a junction).
struct LinkInfo {
    bool isLink = false;
    bool leadsSomewhere = false; // following every link reaches a file or folder
    // Where it leads: as ResolvePath gives it; for a link leading nowhere,
    // the path that is missing, its folder resolved where that exists.
    std::string target;
};

// False with a message only when the path exists but what it leads to cannot
// be told (a loop of links, no permission); a missing path is no link.
bool ExamineLink(const std::string& path, LinkInfo* link, std::string* error);

// The path absolute, with every link, "." and ".." resolved; false with a
// message when it names nothing or cannot be resolved.
bool ResolvePath(const std::string& path, std::string* resolved, std::string* error);

// Whether path is folder or lies inside it, both as ResolvePath gives them
// (on Windows, letters of either case taken alike).
bool PathInside(const std::string& path, const std::string& folder);

// Names in a folder, without "." and "..", in no particular order.
bool ListFolderNames(const std::string& path, std::vector<std::string>* names, std::string* error);

// The whole file. after, when given, receives the size and last-write time
// the open file has once read, for telling a file that changed meanwhile.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, PathInfo* after = nullptr);

// The file from its start in pieces of exactly `piece` bytes (the last one
// shorter) handed to take; after as for ReadFileBytes. False with a message
// when reading fails, false with none when take returned false.
bool ReadFilePieces(const std::string& path, size_t piece, const std::function<bool(const uint8_t*, size_t)>& take,
                    std::string* error, PathInfo* after = nullptr);

// A file opened for reading at any offset, with no more in memory than what
// each read asks for.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Messages as ReadFileBytes gives them.
    bool Open(const std::string& path, std::string* error);
    // The size the file had when opened.
    uint64_t Size() const { return size_; }
    // Exactly length bytes at offset; false with a message when they cannot
    // be read (the file shrank meanwhile, or the system failed).
    bool ReadAt(uint64_t offset, uint8_t* into, size_t length, std::string* error) const;

  private:
    intptr_t handle_ = -1; // a descriptor or a HANDLE; -1 when none is open
    uint64_t size_ = 0;
};

// A file written in pieces into a temporary file beside path, which replaces
// path only when Commit has flushed it to disk: a failure never leaves a
// partial file there. Without Commit the temporary file is removed.
class ReplacingFile {
  public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool Write(const uint8_t* bytes, size_t size, std::string* error);
    // Rewrites bytes already written (headers settled at the end); the
    // next Write still goes behind the last.
    bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t size, std::string* error);
    bool Commit(std::string* error);

  private:
    std::string path_;
    std::string temp_;
    intptr_t handle_ = -1; // a descriptor or a HANDLE; -1 when none is open
    uint64_t written_ = 0;
    uint64_t sentOut_ = 0; // where the system was last asked to start writing to disk
};

// The whole file at once, the same way.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// Creates or replaces path with bytes and sets its last-write time. Anything
// there that is not a regular file (a link, a FIFO, a device, a folder) is
// refused and never opened for writing.
bool WriteFileWithTime(const std::string& path, const std::vector<uint8_t>& bytes, const uint64_t* fileTime,
                       std::string* error);

// Hands the next bytes of a file being written; false (with the message
// set) once writing failed.
using WriteBytes = std::function<bool(const uint8_t* bytes, size_t size)>;

// WriteFileWithTime with bytes made while the file is written: fill hands
// them to write in order and is false when writing failed or it could not
// make them (then with its own message in *error).
bool WriteFileWithTime(const std::string& path, const std::function<bool(const WriteBytes& write)>& fill,
                       const uint64_t* fileTime, std::string* error);

// path/name with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last component of a path ("a/b.txt" gives "b.txt").
std::string BaseName(const std::string& path);

// Folder of the running executable, or empty when unknown.
std::string ExecutableFolder();

// The folder holding path ("a/b.txt" gives "a", "b.txt" gives ".").
std::string ParentFolder(const std::string& path);

// What the file system takes for one file or folder, whatever the path to it
// (links, "..", hard links): equal texts mean the same object. False when the
// path names nothing.
bool FileIdentity(const std::string& path, std::string* identity);

} // namespace velpack
