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

// Makes "<temporary path>\tmp_vel" the current directory (creating it), deletes
// the files an earlier run left there, and writes every entry into it with its
// last-write time. folder receives the folder's path without a trailing "\".
// Returns 1 when the folder became the current directory, 0 otherwise.
int ExtractPayload(char* folder, int folderCapacity, const CtArchive& archive);

// Listings in a row that bring no name the one before did not have, after
// which the clearing stops (a file keeps coming back).
constexpr int kClearRoundsWithoutProgress = 5;

// The clearing step alone, over the files matching pattern; returns the
// number of failed deletions. It ends when a listing is empty, when failures
// reach a batch's count, or after kClearRoundsWithoutProgress listings
// without a new name.
int ClearFolder(const char* pattern);
