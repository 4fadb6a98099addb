// Files and folders: a folder walk, the joining of a name to a pattern, and a
// file handle that sets its last-write time. The text work is portable
// (files.cpp); the walk and the handle exist in the Windows builds only
// (files_win32.cpp).
#pragma once
#include <cstdint>

// Capacity of a full path built by the folder walk and the file handle.
constexpr int kPathCapacity = 256;

// Output receives pattern with its last component (behind the last "\" or
// ":") replaced by name. Returns 1 when the result fits capacity; otherwise
// 0 and output is left empty (when capacity > 0): a path that would not fit
// is refused rather than cut into another file's name.
int JoinPath(const char* pattern, const char* name, char* output, int capacity = kPathCapacity);

// Callback of ListFolder: receives a file's full path and the user value;
// non-zero continues the walk, 0 stops it.
using ListCallback = int (*)(void* object, const char* fullPath, int32_t userValue);

// Walks the entries matching pattern. Names beginning with "." are neither
// counted nor passed; folders are counted but not passed; files are counted
// and their full path is handed to callback. stopFlag (optional) is tested
// before every entry. Returns the count of names seen; 0 when nothing
// matches. A file whose full path would not fit 256 characters is counted
// but not passed on.
int ListFolder(const char* pattern, void* object, ListCallback callback, int32_t userValue,
               const int* stopFlag = nullptr);

// One file, opened once, closed by Close or the destructor.
class H_FILE {
  public:
    H_FILE() = default;
    virtual ~H_FILE();
    H_FILE(const H_FILE&) = delete;
    H_FILE& operator=(const H_FILE&) = delete;

    // Share mode 0, FILE_ATTRIBUTE_NORMAL. Non-zero when the file is open. An
    // H_FILE that is already open is closed first.
    int Open(const char* name, uint32_t creationDisposition, uint32_t access);
    // Length -1: the zero-terminated text at bytes. Writes until every byte is
    // taken or the system refuses (lastError says why; ERROR_DISK_FULL for a
    // write that takes nothing). Returns the count written.
    uint32_t Write(const void* bytes, int32_t length);
    // Sets the last-write time (the halves of a Windows file time); nothing
    // when the file is not open.
    void SetLastWriteTime(uint32_t low, uint32_t high);
    // Sets the last-write time an info text holds (its first length bytes;
    // length 0: up to its terminator), read by InfoFileTime; nothing when the
    // text holds no time or the file is not open, and no failure reported.
    void SetTimeFromInfo(const char* info, int length);
    void Close();

    bool IsOpen() const;

    // Fault injection for tests: the write of this number, counted from 1
    // over every H_FILE of the process, fails as on a full disk; 0: none.
    static int32_t FailWriteNumber;
    static int32_t WriteNumber;

    // The platform's invalid handle value (all bits set) while closed.
    void* handle = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));
    char name[kPathCapacity] = {};
    uint32_t bytesWritten = 0;
    uint32_t lastError = 0;
};
