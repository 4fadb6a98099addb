/*
 * Implements the same operations on Windows through wide-character calls: Wide converts each UTF-8
 * path, and Narrow converts each system text back. Handles opened with backup semantics reach
 * folders as well as files, and FinalPath turns such a handle into the resolved path that
 * ResolvePath, ExamineLink and PathInside work with. The raw reparse data of a link is read only
 * when the link leads nowhere. SystemError builds messages from GetLastError, so it must run
 * before any other call can change the code. ReplacingFile writes a temporary file named after the
 * process and moves it over the target after flushing. WriteFileWithTime writes the target
 * directly, after refusing links, folders and devices.
 */
#include "tools/velpack/io/files.h"
#include "tools/velpack/io/read_whole.h"
#include "tools/velpack/io/wide_text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>

namespace velpack {
namespace {

std::string SystemError(const std::string& what) {
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageW allocates the text itself, so the text
    // is freed with LocalFree. A code with no text falls back to its number (error 5, say).
    // Trailing line breaks and spaces are trimmed so the message sits on one line.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text != nullptr ? Narrow(text) : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return what + ": " + message;
}

bool WriteAll(HANDLE file, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        // WriteFile takes a DWORD length, so large buffers go in pieces of at most 16 MiB (1 <<
        // 24). A call that writes nothing counts as a failure, so the loop always advances.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// The path a handle is open on, every link followed, without the "\\?\"
// the system puts before it.
bool FinalPath(HANDLE file, std::string* path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // GetFinalPathNameByHandleW returns the length without the terminator when it succeeds,
        // and the size needed, terminator included, when the buffer is too small. A result below
        // the buffer size therefore means done; otherwise the buffer grows to the size asked for
        // and the call is retried.
        const DWORD n = GetFinalPathNameByHandleW(file, &buffer[0], static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) {
            return false;
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        buffer = L"\\" + buffer.substr(7);
    } else if (buffer.compare(0, 4, L"\\\\?\\") == 0) {
        buffer = buffer.substr(4);
    }
    *path = Narrow(buffer.c_str());
    return true;
}

// The text a symbolic link or a junction holds (its name as shown to the
// user), made absolute from the link's folder when it is relative.
bool LinkText(const std::string& path, std::string* text) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than what it leads to, and backup
    // semantics also allow a junction, which is a folder. An access of 0 needs no read rights.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::vector<uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const bool read = DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &got, nullptr) != 0;
    CloseHandle(file);
    // The reparse data: its tag, then for both kinds the offsets and lengths
    // (in bytes) of the substitute and the print name, a symbolic link's
    // flags, and the names.
    auto u16 = [&](size_t at) { return static_cast<size_t>(data[at] | data[at + 1] << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
    if (!read || got < 16) {
        return false;
    }
    const uint32_t tag = u32(0);
    // The names start after the 8-byte header and four 16-bit offsets and lengths, at byte 16. A
    // symbolic link's 4-byte flags push them to byte 20, and the low bit of those flags marks a
    // relative target.
    const size_t names = tag == IO_REPARSE_TAG_SYMLINK ? 20 : 16;
    const bool relative = tag == IO_REPARSE_TAG_SYMLINK && got >= 20 && (u32(16) & 1) != 0;
    size_t offset = u16(12);
    size_t length = u16(14);
    // The print name is preferred; when it is empty, the substitute name described at bytes 8 and
    // 10 is used instead.
    if (length == 0) {
        offset = u16(8);
        length = u16(10);
    }
    // Lengths count bytes of UTF-16, so an odd length, or one reaching past the data received, is
    // refused.
    if (names + offset + length > got || length % 2 != 0) {
        return false;
    }
    std::wstring name(length / 2, L'\0');
    for (size_t i = 0; i < name.size(); ++i) {
        name[i] = static_cast<wchar_t>(u16(names + offset + 2 * i));
    }
    if (name.compare(0, 4, L"\\??\\") == 0) {
        name = name.substr(4);
    }
    *text = relative ? JoinPath(ParentFolder(path), Narrow(name.c_str())) : Narrow(name.c_str());
    return true;
}

} // namespace

bool ExamineLink(const std::string& path, LinkInfo* link, std::string* error) {
    *link = LinkInfo();
    // Only symbolic links and junctions lead elsewhere; other reparse points
    // (files kept in the cloud, deduplicated ones) are files of their own.
    WIN32_FIND_DATAW found;
    // FindFirstFileW reports the link itself, not its target, and for a reparse point dwReserved0
    // holds the tag. A path it cannot find is no link, so link keeps its defaults.
    HANDLE search = FindFirstFileW(Wide(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return true;
    }
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        (found.dwReserved0 != IO_REPARSE_TAG_SYMLINK && found.dwReserved0 != IO_REPARSE_TAG_MOUNT_POINT)) {
        return true;
    }
    link->isLink = true;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the whole chain. Success means the
    // link leads somewhere, and FinalPath gives the target in the form ResolvePath gives.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const bool resolved = FinalPath(file, &link->target);
        if (!resolved) {
            *error = SystemError("cannot follow the link");
        }
        CloseHandle(file);
        link->leadsSomewhere = resolved;
        return resolved;
    }
    const DWORD code = GetLastError();
    // Only a missing target (file or path not found) goes on to reading the link's own text; other
    // failures, such as no permission, are reported.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        *error = SystemError("cannot follow the link");
        return false;
    }
    std::string text;
    if (!LinkText(path, &text)) {
        *error = SystemError("cannot follow the link");
        return false;
    }
    std::string folder;
    std::string ignored;
    // Only the target's folder is resolved, keeping the missing last name. When the folder is
    // missing too, the link's own text is kept.
    link->target = ResolvePath(ParentFolder(text), &folder, &ignored) ? JoinPath(folder, BaseName(text)) : text;
    return true;
}

bool ResolvePath(const std::string& path, std::string* resolved, std::string* error) {
    // Opens the path itself (folders included, through backup semantics) and asks for its final
    // path, so the system resolves links, "." and "..". A missing path fails at the open.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot resolve");
        return false;
    }
    const bool ok = FinalPath(file, resolved);
    if (!ok) {
        *error = SystemError("cannot resolve");
    }
    CloseHandle(file);
    return ok;
}

bool PathInside(const std::string& path, const std::string& folder) {
    const std::wstring p = Wide(path);
    std::wstring f = Wide(folder);
    // Compares ordinally and without case, after conversion to UTF-16. Example: folder C:\A
    // becomes C:\A\, so C:\a\b matches the prefix, C:\a matches once a backslash is added, and
    // C:\ab fails because it is no longer than the prefix.
    if (!f.empty() && f.back() != L'\\') {
        f += L'\\';
    }
    auto same = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
    };
    return same(p, f) || same(p + L'\\', f) || (p.size() > f.size() && same(p.substr(0, f.size()), f));
}

bool StatPath(const std::string& path, PathInfo* info, std::string* error) {
    *info = PathInfo();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        *error = SystemError("cannot examine");
        return false;
    }
    // The folder bit wins over the device bit, and anything else is a file. FILETIME already
    // counts 100 ns ticks since 1601, so its halves are simply joined.
    info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder
                 : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? PathKind::kOther
                                                                    : PathKind::kFile;
    info->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    info->fileTime =
        static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool ListFolderNames(const std::string& path, std::vector<std::string>* names, std::string* error) {
    WIN32_FIND_DATAW found;
    // Lists by the pattern folder\*. ERROR_FILE_NOT_FOUND gives an empty list, not an error. The
    // loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means it ran to the end.
    HANDLE search = FindFirstFileW(Wide(JoinPath(path, "*")).c_str(), &found);
    names->clear();
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        *error = SystemError("cannot list folder");
        return false;
    }
    do {
        std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") {
            names->push_back(name);
        }
    } while (FindNextFileW(search, &found));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    if (!ok) {
        *error = SystemError("cannot list folder");
    }
    FindClose(search);
    return ok;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, PathInfo* after) {
    // Sharing only reading keeps writers out while the file is read.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot open");
        return false;
    }
    LARGE_INTEGER size;
    // A size at or beyond half the address space is not passed on as the listed size; 0 is passed
    // instead. Reads go in pieces of at most 16 MiB so the length fits a DWORD, and 0 bytes marks
    // the end.
    const size_t listed = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) < SIZE_MAX / 2
                              ? static_cast<size_t>(size.QuadPart)
                              : 0;
    bool ok = ReadWhole(listed, bytes, [file](uint8_t* into, size_t room) -> int64_t {
        DWORD got = 0;
        if (!ReadFile(file, into, static_cast<DWORD>(std::min<size_t>(room, 1u << 24)), &got, nullptr)) {
            return -1;
        }
        return got;
    });
    BY_HANDLE_FILE_INFORMATION held;
    if (!ok) {
        *error = SystemError("cannot read");
    } else if (after != nullptr && GetFileInformationByHandle(file, &held)) {
        // after is filled from the handle that is still open, with its kind given as kFile.
        after->kind = PathKind::kFile;
        after->size = static_cast<uint64_t>(held.nFileSizeHigh) << 32 | held.nFileSizeLow;
        after->fileTime =
            static_cast<uint64_t>(held.ftLastWriteTime.dwHighDateTime) << 32 | held.ftLastWriteTime.dwLowDateTime;
    } else if (after != nullptr) {
        *error = SystemError("cannot examine");
        ok = false;
    }
    CloseHandle(file);
    return ok;
}

bool ReadFilePieces(const std::string& path, size_t piece, const std::function<bool(const uint8_t*, size_t)>& take,
                    std::string* error, PathInfo* after) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot open");
        return false;
    }
    // ReadPieces is negative when a read failed, zero when take stopped it, and positive when the
    // whole file was passed on; only zero gives false without a message.
    const int read = ReadPieces(
        piece,
        [file](uint8_t* into, size_t room) -> int64_t {
            DWORD got = 0;
            if (!ReadFile(file, into, static_cast<DWORD>(std::min<size_t>(room, 1u << 24)), &got, nullptr)) {
                return -1;
            }
            return got;
        },
        take);
    BY_HANDLE_FILE_INFORMATION held;
    bool ok = read > 0;
    if (read < 0) {
        *error = SystemError("cannot read");
    } else if (ok && after != nullptr && GetFileInformationByHandle(file, &held)) {
        after->kind = PathKind::kFile;
        after->size = static_cast<uint64_t>(held.nFileSizeHigh) << 32 | held.nFileSizeLow;
        after->fileTime =
            static_cast<uint64_t>(held.ftLastWriteTime.dwHighDateTime) << 32 | held.ftLastWriteTime.dwLowDateTime;
    } else if (ok && after != nullptr) {
        *error = SystemError("cannot examine");
        ok = false;
    }
    CloseHandle(file);
    return ok;
}

// A handle still open means Commit never ran. The handle must be closed before DeleteFileW,
// because it was opened sharing nothing.
ReplacingFile::~ReplacingFile() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        DeleteFileW(Wide(temp_).c_str());
    }
}

bool ReplacingFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    // The temporary name ends in the process id, so two processes writing the same path use
    // different files. Example: out.bin in process 1234 writes out.bin.tmp1234. CREATE_ALWAYS
    // truncates a leftover of that name, and sharing 0 keeps others out until Commit.
    temp_ = path + ".tmp" + std::to_string(GetCurrentProcessId());
    HANDLE file =
        CreateFileW(Wide(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot create a temporary file beside it");
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool ReplacingFile::Write(const uint8_t* bytes, size_t size, std::string* error) {
    // Writes go at the file pointer, which stays at the end because WriteAt moves it back there.
    if (!WriteAll(reinterpret_cast<HANDLE>(handle_), bytes, size)) {
        *error = SystemError("cannot write");
        return false;
    }
    return true;
}

bool ReplacingFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t size, std::string* error) {
    // A positioned write moves the file pointer: it goes back to the end,
    // where every Write goes.
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at = {};
        // The 64-bit offset is split into two 32-bit halves. Example: 0x100000010 gives Offset
        // 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes + done, chunk, &written, &at) || written == 0) {
            *error = SystemError("cannot write");
            return false;
        }
        done += written;
    }
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), zero, nullptr, FILE_END)) {
        *error = SystemError("cannot write");
        return false;
    }
    return true;
}

// Flush, close, then move. The handle is closed before MoveFileExW because it was opened sharing
// nothing. handle_ is cleared, so the destructor does nothing more. On any failure the temporary
// file is deleted and path keeps what it held.
bool ReplacingFile::Commit(std::string* error) {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    bool ok = FlushFileBuffers(file);
    if (!ok) {
        *error = SystemError("cannot write");
    }
    CloseHandle(file);
    handle_ = -1;
    std::wstring temp = Wide(temp_);
    if (ok && !MoveFileExW(temp.c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = SystemError("cannot replace");
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
    }
    return ok;
}

bool WriteFileWithTime(const std::string& path, const std::function<bool(const WriteBytes& write)>& fill,
                       const uint64_t* fileTime, std::string* error) {
    // Only a regular file (or none) is replaced: never a folder, a device or
    // a link leading elsewhere.
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The reparse bit is checked first, so a link to a folder is reported as a link. A path
        // whose attributes cannot be read passes on to CreateFileW.
        const char* kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "a link"
                           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? "a folder"
                           : (attributes & FILE_ATTRIBUTE_DEVICE)      ? "a device"
                                                                       : nullptr;
        if (kind != nullptr) {
            *error = std::string("exists and is ") + kind + ", not a regular file";
            return false;
        }
    }
    // FILE_FLAG_OPEN_REPARSE_POINT keeps a link made after the check from being followed.
    // CREATE_ALWAYS truncates an existing file, and sharing 0 keeps others out while the file is
    // written.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot create");
        return false;
    }
    // A reserved name such as a console or port opens a character device rather than a disk file,
    // and GetFileType tells the two apart.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *error = "exists and is a device, not a regular file";
        return false;
    }
    bool ok = fill([file, error](const uint8_t* bytes, size_t size) {
        return WriteAll(file, bytes, size) || (*error = SystemError("cannot write"), false);
    });
    if (ok && fileTime != nullptr) {
        FILETIME time;
        // The 64-bit file time goes into FILETIME's two halves unchanged. The creation and access
        // times are passed as null and stay as they are.
        time.dwLowDateTime = static_cast<DWORD>(*fileTime);
        time.dwHighDateTime = static_cast<DWORD>(*fileTime >> 32);
        if (!SetFileTime(file, nullptr, nullptr, &time)) {
            *error = SystemError("cannot set the time of");
            ok = false;
        }
    }
    CloseHandle(file);
    return ok;
}

bool WriteFileWithTime(const std::string& path, const std::vector<uint8_t>& bytes, const uint64_t* fileTime,
                       std::string* error) {
    return WriteFileWithTime(
        path, [&bytes](const WriteBytes& write) { return write(bytes.data(), bytes.size()); }, fileTime, error);
}

InputFile::~InputFile() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

bool InputFile::Open(const std::string& path, std::string* error) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemError("cannot open");
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size;
    // The size is fixed when the file is opened; a failed size query gives 0.
    size_ = GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    return true;
}

bool InputFile::ReadAt(uint64_t offset, uint8_t* into, size_t length, std::string* error) const {
    size_t done = 0;
    while (done < length) {
        OVERLAPPED at = {};
        // Each read carries its own offset in OVERLAPPED, so reads share no position. At the end
        // of the file ReadFile either fails with ERROR_HANDLE_EOF or succeeds with 0 bytes, and
        // both count as a file that shrank.
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 24));
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into + done, chunk, &got, &at) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            *error = SystemError("cannot read");
            return false;
        }
        if (got == 0) {
            *error = "cannot read: the file is shorter than when opened";
            return false;
        }
        done += got;
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    char last = folder.back();
    // A folder ending in a separator or a drive colon takes the name directly. Example: (C:, x)
    // gives C:x and (C:\d, x) gives C:\d\x.
    return (last == '\\' || last == '/' || last == ':') ? folder + name : folder + "\\" + name;
}

std::string BaseName(const std::string& path) {
    std::string p = path;
    // Trailing separators are dropped, but never the last character. The cut falls after the last
    // slash, backslash or colon: C:x gives x and C:\d\f.txt gives f.txt.
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) {
        p.pop_back();
    }
    size_t cut = p.find_last_of("/\\:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string ExecutableFolder() {
    wchar_t buffer[32768];
    // 32768 wide characters hold the longest path the system allows. A result that reaches the
    // buffer size was cut off, so nothing is returned for it.
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    if (n == 0 || n >= 32768) {
        return std::string();
    }
    std::string self = Narrow(buffer);
    size_t cut = self.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : self.substr(0, cut);
}

std::string ParentFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) {
        p.pop_back();
    }
    // Example: C:\d\f gives C:\d, \x gives \, and f gives ".".
    size_t cut = p.find_last_of("/\\:");
    if (cut == std::string::npos) {
        return ".";
    }
    // A root keeps its separator or colon: "C:x" lies in "C:", "C:/x" in "C:/".
    if (p[cut] == ':' || cut == 0 || (cut == 2 && p[1] == ':')) {
        return p.substr(0, cut + 1);
    }
    return p.substr(0, cut);
}

bool FileIdentity(const std::string& path, std::string* identity) {
    // The open follows links, and backup semantics let folders be examined too. The volume serial
    // number and the 64-bit file index together name one object, so hard links and different
    // spellings of a path give the same text.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (ok) {
        *identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
                    std::to_string(info.nFileIndexLow);
    }
    return ok;
}

} // namespace velpack
