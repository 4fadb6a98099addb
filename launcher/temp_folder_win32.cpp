#include "launcher/temp_folder.h"

#include "archive/payload_names.h"
#include "launcher/extract.h"
#include "launcher/texts.h"
#include "support/files.h"
#include "support/log.h"
#include "support/text.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

namespace {

// A final path: "\\?\" and a path of up to 32,767 characters would not fit
// the stack of every caller; paths longer than this are refused as links
// would be, since they cannot be compared.
constexpr int kFinalCapacity = 1024;

HANDLE heldFolder = INVALID_HANDLE_VALUE;
wchar_t heldFolderPath[kFinalCapacity];
// install.exe and the pre-installation program to be started.
HANDLE heldFiles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
HANDLE lock = nullptr;
uint32_t lockKey = 0;

// The handle's path as the system resolves it (links followed); 0 when it
// cannot be told or would not fit. The device's own form where the volume
// has one (a RAM disk's drive letter may have no other), else the drive's:
// Wine gives no device for a file system mounted inside a drive. A volume
// answers in one form for all its files, so two paths compared are alike.
int FinalPath(HANDLE handle, wchar_t* output, int capacity, DWORD volume = VOLUME_NAME_NT) {
    DWORD length =
        GetFinalPathNameByHandleW(handle, output, static_cast<DWORD>(capacity), FILE_NAME_NORMALIZED | volume);
    if (length == 0 && volume == VOLUME_NAME_NT)
        length = GetFinalPathNameByHandleW(handle, output, static_cast<DWORD>(capacity),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= static_cast<DWORD>(capacity)) {
        output[0] = 0;
        return 0;
    }
    return 1;
}

int SamePath(const wchar_t* a, int aLength, const wchar_t* b, int bLength) {
    return CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}

// The final path, without "\\?\", for a person to read.
void ShownPath(const wchar_t* finalPath, char* output, int capacity) {
    if (finalPath[0] == L'\\' && finalPath[1] == L'\\' && finalPath[2] == L'?' && finalPath[3] == L'\\')
        finalPath += 4;
    if (!WideCharToMultiByte(CP_ACP, 0, finalPath, -1, output, capacity, nullptr, nullptr))
        output[0] = 0;
}

HANDLE OpenUnfollowed(const char* path, DWORD access) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// 0 when the open file is one of folderPath's own files; the link's error
// otherwise. Windows opens the link itself (its attributes tell it), Wine
// opens what it leads to (its final path lies elsewhere).
uint32_t CheckOpenFile(HANDLE file, const wchar_t* folderPath, BY_HANDLE_FILE_INFORMATION* info, char* target,
                       int capacity) {
    if (!GetFileInformationByHandle(file, info))
        return GetLastError();
    wchar_t finalPath[kFinalCapacity];
    const int known = FinalPath(file, finalPath, kFinalCapacity);
    int parent = -1;
    for (int i = 0; known && finalPath[i]; ++i)
        if (finalPath[i] == L'\\')
            parent = i;
    const int folderLength = lstrlenW(folderPath);
    if (!(info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && parent > 0 &&
        SamePath(finalPath, parent, folderPath, folderLength))
        return 0;
    if (target && capacity > 0) {
        // For a person: with the drive's name where the system gives one.
        wchar_t shown[kFinalCapacity];
        ShownPath(FinalPath(file, shown, kFinalCapacity, VOLUME_NAME_DOS) ? shown : finalPath, target, capacity);
    }
    return ERROR_REPARSE_TAG_INVALID;
}

// The name goes at once where the system can (as DeleteFile does on current
// Windows), not only when another program's handle to the file closes.
// Windows 10's FileDispositionInfoEx and its flags (delete, POSIX
// semantics), which headers for Windows 7 do not name.
int MarkDeleted(HANDLE file) {
    const FILE_INFO_BY_HANDLE_CLASS kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    DWORD now = 0x1 | 0x2;
    if (SetFileInformationByHandle(file, kDispositionEx, &now, sizeof now))
        return 1;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

void CloseHeld(HANDLE* handle) {
    if (*handle != INVALID_HANDLE_VALUE)
        CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
}

} // namespace

void ReportLink(ExtractFailure* failure, const char* path, const char* target) {
    char text[sizeof failure->text];
    char logText[sizeof failure->text];
    TextFormat(text, sizeof text, kLinkFoundFormat, path);
    if (target && target[0])
        TextFormat(logText, sizeof logText, kLinkTargetFormat, path, target);
    else
        TextCopy(logText, text, sizeof logText);
    ReportStop(failure, text, logText);
}

void ReportWithReason(ExtractFailure* failure, const char* format, const char* path, uint32_t error) {
    char reason[256];
    SystemErrorText(error, reason, sizeof reason);
    char text[sizeof failure->text];
    TextFormat(text, sizeof text, format, path, reason);
    ReportStop(failure, text);
}

int TakeInstallationLock() {
    // One lock per temporary folder, the thing two setups would share: its
    // path folded and hashed, since a lock's name may hold no "\".
    char temp[2 * kPathCapacity];
    const DWORD got = GetTempPathA(sizeof temp, temp);
    if (got == 0 || got >= sizeof temp)
        return 0;
    uint32_t key = 2166136261u;
    for (DWORD i = 0; i < got; ++i)
        key = (key ^ kTextFoldTable[static_cast<uint8_t>(temp[i])]) * 16777619u;
    if (lock && key == lockKey)
        return 1;
    char name[64];
    TextFormat(name, sizeof name, "Local\\VelExe.tmp_vel.%x", static_cast<int>(key));
    HANDLE taken = CreateMutexA(nullptr, FALSE, name);
    if (!taken)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(taken);
        return 0;
    }
    if (lock)
        CloseHandle(lock);
    lock = taken;
    lockKey = key;
    return 1;
}

int HoldTempFolder(const char* temp, const char* folder, ExtractFailure* failure) {
    CloseHeld(&heldFolder);
    heldFolderPath[0] = 0;
    ReleaseHeldFiles();
    const DWORD attributes = GetFileAttributesA(folder);
    const bool linked = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // Shared for reading and writing, never for deletion: the folder can be
    // neither renamed nor replaced while the setup works in it.
    HANDLE held = CreateFileA(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        ReportWithReason(failure, kFolderNotOpenedFormat, folder, GetLastError());
        return 0;
    }
    wchar_t tempPath[kFinalCapacity];
    HANDLE tempFolder = CreateFileA(temp, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const int tempKnown = tempFolder != INVALID_HANDLE_VALUE && FinalPath(tempFolder, tempPath, kFinalCapacity);
    if (tempFolder != INVALID_HANDLE_VALUE)
        CloseHandle(tempFolder);
    // The temporary folder may itself be where the user's profile leads; its
    // tmp_vel must be the folder of that name inside it, nothing elsewhere.
    BY_HANDLE_FILE_INFORMATION info;
    char target[kPathCapacity * 2] = {};
    const uint32_t check =
        tempKnown ? CheckOpenFile(held, tempPath, &info, target, sizeof target) : ERROR_REPARSE_TAG_INVALID;
    if (linked || check != 0 || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !FinalPath(held, heldFolderPath, kFinalCapacity)) {
        CloseHandle(held);
        heldFolderPath[0] = 0;
        if (check != 0 && check != ERROR_REPARSE_TAG_INVALID)
            ReportWithReason(failure, kFolderNotOpenedFormat, folder, check);
        else
            ReportLink(failure, folder, target);
        return 0;
    }
    heldFolder = held;
    return 1;
}

const wchar_t* HeldFolderPath() {
    return heldFolderPath;
}

uint32_t CheckFolderFile(const char* path, const wchar_t* folderPath, char* target, int capacity) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (target && capacity > 0)
            target[0] = 0;
        return ERROR_REPARSE_TAG_INVALID;
    }
    HANDLE file = OpenUnfollowed(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    const uint32_t check = CheckOpenFile(file, folderPath, &info, target, capacity);
    CloseHandle(file);
    return check;
}

uint32_t DeleteFolderFile(const char* path, const wchar_t* folderPath) {
    HANDLE file = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    uint32_t error = CheckOpenFile(file, folderPath, &info, nullptr, 0);
    // A second name of the file lies elsewhere: its attribute is not ours to
    // change, only this name is deleted.
    if (error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && info.nNumberOfLinks <= 1) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
            error = GetLastError();
    }
    if (error == 0 && !MarkDeleted(file))
        error = GetLastError();
    CloseHandle(file);
    return error;
}

void FolderPathOf(const char* pattern, wchar_t* output, int capacity) {
    output[0] = 0;
    char folder[kPathCapacity];
    TextCopy(folder, pattern, sizeof folder);
    int cut = -1;
    for (int i = 0; folder[i]; ++i)
        if (folder[i] == '\\')
            cut = i;
    if (cut < 0)
        return;
    folder[cut] = 0;
    HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FinalPath(handle, output, capacity);
    CloseHandle(handle);
}

int IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated;
}

int RenewTempFolder(const char* temp, const char* folder, ExtractFailure* failure) {
    // Neither the held handle nor the current directory may keep the folder.
    CloseHeld(&heldFolder);
    heldFolderPath[0] = 0;
    SetCurrentDirectoryA(temp);
    if (!RemoveDirectoryA(folder)) {
        // What the clearing leaves (sub-folders, names beginning with ".")
        // is kept, moved aside with the old folder under a name of its own.
        const DWORD error = GetLastError();
        char aside[2 * kPathCapacity];
        TextFormat(aside, sizeof aside, "%s.%x", folder, static_cast<int>(GetTickCount()));
        if (error != ERROR_DIR_NOT_EMPTY || !MoveFileExA(folder, aside, 0)) {
            ReportWithReason(failure, kFolderNotRenewedFormat, folder,
                             error == ERROR_DIR_NOT_EMPTY ? GetLastError() : error);
            return 0;
        }
        char text[3 * kPathCapacity];
        TextFormat(text, sizeof text, kFolderMovedFormat, folder, aside);
        LogReport(kLogPayload, text);
    }
    // Owned by the administrators, so that no unelevated program of the
    // session can give itself the right to add a DLL beside the programs
    // that will run elevated; not inherited from the temporary folder.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &descriptor, nullptr)) {
        ReportWithReason(failure, kFolderNotRenewedFormat, folder, GetLastError());
        return 0;
    }
    // Made and opened in one step, and held from then on: the user may
    // delete any folder of the temporary folder, so a folder made, then
    // opened by its name, could be another one by then. One that exists
    // already (made by someone else in the meantime) is not taken over.
    wchar_t ntPath[kFinalCapacity];
    const bool share = folder[0] == '\\' && folder[1] == '\\';
    const wchar_t* prefix = share ? L"\\??\\UNC\\" : L"\\??\\";
    int length = 0;
    while (prefix[length]) {
        ntPath[length] = prefix[length];
        ++length;
    }
    const int converted =
        MultiByteToWideChar(CP_ACP, 0, folder + (share ? 2 : 0), -1, ntPath + length, kFinalCapacity - length);
    UNICODE_STRING name = {static_cast<USHORT>((length + converted - 1) * 2),
                           static_cast<USHORT>((length + converted) * 2), ntPath};
    OBJECT_ATTRIBUTES objectAttributes;
    InitializeObjectAttributes(&objectAttributes, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK io;
    HANDLE made = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        converted
            ? NtCreateFile(&made, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &objectAttributes, &io,
                           nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0)
            : static_cast<NTSTATUS>(0xC0000033); // STATUS_OBJECT_NAME_INVALID
    LocalFree(descriptor);
    if (status < 0) {
        ReportWithReason(failure, kFolderNotRenewedFormat, folder, RtlNtStatusToDosError(status));
        return 0;
    }
    heldFolder = made;
    if (!FinalPath(made, heldFolderPath, kFinalCapacity) || !SetCurrentDirectoryA(folder)) {
        ReportWithReason(failure, kFolderNotOpenedFormat, folder, GetLastError());
        return 0;
    }
    return 1;
}

void DeleteWhenClosed(void* handle) {
    MarkDeleted(static_cast<HANDLE>(handle));
}

void* HoldWrittenFile(const char* name) {
    const int slot = IsPreInstallName(name) ? 1 : 0;
    CloseHeld(&heldFiles[slot]);
    heldFiles[slot] = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return heldFiles[slot] == INVALID_HANDLE_VALUE ? nullptr : heldFiles[slot];
}

void ReleaseHeldFiles() {
    for (HANDLE& held : heldFiles)
        CloseHeld(&held);
}
