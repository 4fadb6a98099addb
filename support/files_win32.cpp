// Folder walk and file handle over the Win32 file calls.
#include "support/files.h"
#include "support/info_time.h"
#include "support/text.h"

#include <windows.h>

int ListFolder(const char* pattern, void* object, ListCallback callback, int32_t userValue, const int* stopFlag) {
    if (!pattern || !callback)
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        // The flag is read before the first entry as well, so a flag already set returns 0 without
        // calling back.
        if (stopFlag && *stopFlag)
            break;
        // This also skips "." and "..", so neither a walk upward nor a loop over the same folder
        // can happen.
        if (found.cFileName[0] == '.')
            continue;
        ++count;
        // The name is passed whole: a name cut short would name another file.
        char fullPath[kPathCapacity];
        // The join happens after counting. That is why folders, and files whose path would not
        // fit, still count though they never reach the callback.
        int fits = JoinPath(pattern, found.cFileName, fullPath, sizeof fullPath);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (!fits)
            continue;
        // When the callback stops the walk, the returned count still includes this file.
        if (!callback(object, fullPath, userValue))
            break;
    } while (FindNextFileA(search, &found));
    // Every break lands here, so each walk that found something releases its search handle.
    FindClose(search);
    return count;
}

int32_t H_FILE::FailWriteNumber = 0;
int32_t H_FILE::WriteNumber = 0;

H_FILE::~H_FILE() {
    Close();
}

bool H_FILE::IsOpen() const {
    return handle != INVALID_HANDLE_VALUE;
}

int H_FILE::Open(const char* fileName, uint32_t creationDisposition, uint32_t access) {
    // Closing first keeps a reopened H_FILE from holding on to its earlier handle.
    Close();
    TextCopy(name, fileName, sizeof name);
    if (!fileName)
        return 0;
    // Share mode 0 keeps other openers out for as long as this handle is held.
    handle = CreateFileA(fileName, access, 0, nullptr, creationDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        lastError = GetLastError();
    return handle != INVALID_HANDLE_VALUE;
}

uint32_t H_FILE::Write(const void* bytes, int32_t length) {
    if (!IsOpen())
        return 0;
    if (length == -1)
        length = TextLength(static_cast<const char*>(bytes));
    if (length < 0 || (!bytes && length > 0))
        return 0;
    // WriteNumber advances only while a failure is armed; with FailWriteNumber 3, the third write
    // by any H_FILE fails.
    if (FailWriteNumber > 0 && ++WriteNumber == FailWriteNumber) {
        lastError = ERROR_DISK_FULL;
        bytesWritten = 0;
        return 0;
    }
    // A write may take part of the bytes and succeed (a disk that fills up);
    // the next one then tells the system's reason.
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    bytesWritten = 0;
    while (bytesWritten < static_cast<uint32_t>(length)) {
        DWORD written = 0;
        if (!WriteFile(handle, at + bytesWritten, static_cast<DWORD>(length) - bytesWritten, &written, nullptr)) {
            lastError = GetLastError();
            break;
        }
        // A success that takes nothing would repeat forever, so it ends the loop as a full disk.
        if (written == 0) {
            lastError = ERROR_DISK_FULL;
            break;
        }
        bytesWritten += written;
    }
    return bytesWritten;
}

void H_FILE::SetTimeFromInfo(const char* info, int length) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (IsOpen() && InfoFileTime(info, length, &low, &high))
        SetLastWriteTime(low, high);
}

void H_FILE::SetLastWriteTime(uint32_t low, uint32_t high) {
    if (!IsOpen())
        return;
    FILETIME lastWrite;
    lastWrite.dwLowDateTime = low;
    lastWrite.dwHighDateTime = high;
    // The null creation and access times leave those times unchanged.
    SetFileTime(handle, nullptr, nullptr, &lastWrite);
}

void H_FILE::Close() {
    if (IsOpen())
        CloseHandle(handle);
    // The reset runs even when already closed, so Close and a later destructor close the handle
    // only once.
    handle = INVALID_HANDLE_VALUE;
}
