// Keeping the setup's work inside %TEMP%\tmp_vel. Any program of the user's
// session can prepare that folder before the setup runs, or change it while
// it runs, and the setup is often elevated: so tmp_vel is held open for the
// whole run, no link is followed when a file is deleted or written, and the
// programs started stay open from their writing until their process starts.
#pragma once
#include <cstdint>

struct ExtractFailure;

// Reports a link met at path, and where it leads when target is not empty.
void ReportLink(ExtractFailure* failure, const char* path, const char* target);
// Reports format with path and the system's text for error.
void ReportWithReason(ExtractFailure* failure, const char* format, const char* path, uint32_t error);

// The session's lock of one setup at a time, held until the process ends.
// 1 when this process holds it (taken now or earlier).
int TakeInstallationLock();

// Opens folder (a folder of temp, made first when missing) and holds it
// until the next hold or the end of the process, sharing no deletion, so
// that it cannot be renamed or replaced. Refuses, after a report on log
// channel 69 given in failure, a folder that is a link, junction or mount
// point, or whose final path is not temp's own folder of that name.
int HoldTempFolder(const char* temp, const char* folder, ExtractFailure* failure);

// The held folder's final path (as the system resolves it, in the device's
// own form: "\Device\..."); empty while none is held.
const wchar_t* HeldFolderPath();

// 0 when path is a file of the folder itself: no link, and its final path
// lies in folderPath. Otherwise a system error code: ERROR_REPARSE_TAG_INVALID
// for a link (then target receives where it leads, when given), or why it
// could not be opened.
uint32_t CheckFolderFile(const char* path, const wchar_t* folderPath, char* target = nullptr, int capacity = 0);

// Deletes path by a handle checked as CheckFolderFile does, so that what a
// link leads to is never deleted or changed; the read-only attribute of a
// file with no other name is cleared first. 0 on success, else the error.
uint32_t DeleteFolderFile(const char* path, const wchar_t* folderPath);

// The final path of the folder that pattern ("folder\*.*") lists; empty when
// it cannot be opened.
void FolderPathOf(const char* pattern, wchar_t* output, int capacity);

// 1 when the process runs with an elevated token.
int IsElevated();

// For an elevated run: the emptied tmp_vel removed and made again with an
// access rule that lets only administrators and SYSTEM write in it (others
// may read and run), made and held in one step, then made the current
// directory. An old folder that still
// holds something is moved aside ("tmp_vel.<hex>") rather than emptied of
// what the clearing leaves alone. 0 after a report when it can be neither
// removed nor moved, or made again.
int RenewTempFolder(const char* temp, const char* folder, ExtractFailure* failure);

// Marks an open file for deletion when its handle closes: a file the setup
// could not write whole goes without a second lookup of its name.
void DeleteWhenClosed(void* handle);

// Holds the file just written as name, shared for reading only, so that
// nothing can write, rename over or delete it until it is released; 1 when
// held. The caller checks that the held file is the one it wrote.
void* HoldWrittenFile(const char* name);
// Lets every held program file go (the folder stays held).
void ReleaseHeldFiles();
