// Writing the payload into the temporary folder "tmp_vel".
#pragma once
#include <cstdint>

class CtArchive;

// Full paths collected by one folder listing, at most 20.
struct NameBatch {
    static constexpr int kMaxNames = 20;

    // Keeps the path; non-zero while the batch has room for more.
    int Add(const char* fullPath, int32_t userValue);
    // ListFolder's callback for a NameBatch object.
    static int AddTo(void* batch, const char* fullPath, int32_t userValue);

    int count = 0;
    char names[kMaxNames][256] = {};
};

// What stopped the extraction before install.exe could start.
struct ExtractFailure {
    int failed = 0;
    // The file's name and the reason, as reported on log channel 69.
    char text[512] = {};
};

// Reports what stopped the extraction (logText on channel 69, the same as
// the box's text when null) and hands the box's text on in failure.
void ReportStop(ExtractFailure* failure, const char* text, const char* logText = nullptr);

// The system's text for an error code, without its line end.
void SystemErrorText(uint32_t code, char* text, int capacity);

// Makes "<temporary path>\tmp_vel" the current directory (creating it), deletes
// the files an earlier run left there, and writes every entry into it with its
// last-write time, each restored straight into its file piece by piece.
// Before anything is deleted it takes the lock of one setup at a time and
// checks that every path the setup builds fits 255 characters (the folder,
// its longest entry name, install.exe), that tmp_vel is or can be made a
// folder and is no link (it is then held, temp_folder.h), and that no file
// there is a link, in use or too long to delete. A file that cannot be
// deleted stops everything; an elevated run then makes tmp_vel anew. Entries
// are made as new files only; one that cannot be created, written in full or
// restored stops the writing: its partial file is removed. install.exe and
// the pre-installation program stay held once written, compared with the
// payload. Every stop is reported on log channel 69 and given in failure
// (when given). A stream that ends short without a fault gives a file of the
// data size with a zero tail. folder receives the folder's path without a
// trailing "\". Returns 1 when the folder became the current directory after
// its checks (whatever then happened to single files), 0 otherwise.
int ExtractPayload(char* folder, int folderCapacity, const CtArchive& archive, ExtractFailure* failure = nullptr);

// Bytes handed to each WriteFile. Measured under Wine 8 (bench/README.md),
// 1 GiB went out in 1.0 s in pieces of 64 or 128 KiB and in 3 to 5 s in
// pieces of 512 KiB to 4 MiB; 128 KiB keeps the calls few. A compressed
// entry needs three pieces of memory, whatever its size.
constexpr int32_t kWritePieceBytes = 1 << 17;

// Listings in a row that bring no name the one before did not have, after
// which the clearing stops (a file keeps coming back).
constexpr int kClearRoundsWithoutProgress = 5;

// The first file the clearing could not delete, and why (a system error
// code; ERROR_REPARSE_TAG_INVALID for a link).
struct ClearFailure {
    char path[256] = {};
    uint32_t error = 0;
};

// The clearing step alone, over the files matching pattern; returns the
// number of failed deletions (the first given in first). It ends when a
// listing is empty, when failures reach a batch's count, or after
// kClearRoundsWithoutProgress listings without a new name. A file that is a
// link, or not the pattern's folder's own, is not deleted: a failure.
int ClearFolder(const char* pattern, ClearFailure* first = nullptr);
