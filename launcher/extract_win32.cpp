#include "launcher/extract.h"

#include "archive/archive.h"
#include "archive/record_walk.h"
#include "launcher/entry_reports.h"
#include "launcher/sequence.h"
#include "launcher/temp_folder.h"
#include "launcher/texts.h"
#include "support/files.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

#include <windows.h>

int NameBatch::Add(const char* fullPath, int32_t) {
    if (count < kMaxNames) {
        TextCopy(names[count], fullPath, sizeof names[count]);
        ++count;
    }
    return count < kMaxNames;
}

int NameBatch::AddTo(void* batch, const char* fullPath, int32_t userValue) {
    return static_cast<NameBatch*>(batch)->Add(fullPath, userValue);
}

namespace {

// 1 when batch holds a name that earlier does not.
int HasNewName(const NameBatch& batch, const NameBatch& earlier) {
    for (int k = 0; k < batch.count; ++k) {
        int seen = 0;
        for (int j = 0; j < earlier.count && !seen; ++j)
            seen = TextLength(batch.names[k]) == TextLength(earlier.names[j]) &&
                   TextStartsWith(TextLength(batch.names[k]), batch.names[k], earlier.names[j]);
        if (!seen)
            return 1;
    }
    return 0;
}

} // namespace

int ClearFolder(const char* pattern, ClearFailure* first) {
    // Each file is deleted by a handle checked to be the folder's own file:
    // what a link leads to is never deleted.
    wchar_t folderPath[1024];
    FolderPathOf(pattern, folderPath, sizeof folderPath / sizeof folderPath[0]);
    int failures = 0;
    int roundsWithoutProgress = 0;
    NameBatch batch;
    NameBatch previous;
    for (;;) {
        batch.count = 0;
        ListFolder(pattern, &batch, NameBatch::AddTo, 0, nullptr);
        if (batch.count == 0 || failures >= batch.count)
            break;
        // A file that something keeps writing again is deleted each time yet
        // comes back: listings that bring no new name end the clearing too.
        roundsWithoutProgress = HasNewName(batch, previous) ? 0 : roundsWithoutProgress + 1;
        if (roundsWithoutProgress >= kClearRoundsWithoutProgress)
            break;
        // Files that resist deletion come back in every listing; once they can
        // fill a batch, the rest is taken to be undeletable too.
        for (int k = batch.count - 1; k >= 0; --k) {
            const uint32_t error = DeleteFolderFile(batch.names[k], folderPath);
            if (!error)
                continue;
            ++failures;
            if (first && !first->error) {
                first->error = error;
                TextCopy(first->path, batch.names[k], sizeof first->path);
            }
        }
        previous.count = batch.count;
        for (int k = 0; k < batch.count; ++k)
            TextCopy(previous.names[k], batch.names[k], sizeof previous.names[k]);
    }
    return failures;
}

void ReportStop(ExtractFailure* failure, const char* text, const char* logText) {
    LogReport(kLogPayload, logText ? logText : text);
    if (failure && !failure->failed) {
        failure->failed = 1;
        TextCopy(failure->text, text, sizeof failure->text);
    }
}

void SystemErrorText(uint32_t code, char* text, int capacity) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  static_cast<DWORD>(capacity), nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    if (length == 0) {
        TextFormat(text, capacity, kSystemErrorFormat, static_cast<int>(code));
        return;
    }
    text[length] = 0;
}

namespace {

void ReportEntry(const char* format, const char* name) {
    char text[256];
    TextFormat(text, sizeof text, format, name);
    LogReport(kLogPayload, text);
}

void Stopped(ExtractFailure* failure, const char* text, const char* logText = nullptr) {
    ReportStop(failure, text, logText);
}

// Reports the entry that could not be written and hands the text on.
void EntryFailed(const char* name, const char* reason, ExtractFailure* failure) {
    char text[sizeof failure->text];
    TextFormat(text, sizeof text, kEntryNotWrittenFormat, name, reason);
    Stopped(failure, text);
}

// The sink of one entry: each restored piece goes straight into the file.
struct EntryFile {
    H_FILE file;
    int writeFailed = 0;
    uint32_t error = 0; // 0: a short write without a system error

    int Write(const uint8_t* bytes, int32_t length) {
        if (file.Write(bytes, length) == static_cast<uint32_t>(length))
            return 1;
        writeFailed = 1;
        error = file.lastError;
        return 0;
    }
    static int Piece(void* object, const uint8_t* bytes, int32_t length) {
        return static_cast<EntryFile*>(object)->Write(bytes, length);
    }
};

// install.exe and the pre-installation programs, which the setup starts.
int IsProgramToStart(const char* name) {
    if (IsPreInstallName(name))
        return 1;
    const int length = TextLength(kInstallProgramName);
    if (TextLength(name) != length)
        return 0;
    for (int k = 0; k < length; ++k)
        if (kTextFoldTable[static_cast<uint8_t>(name[k])] !=
            kTextFoldTable[static_cast<uint8_t>(kInstallProgramName[k])])
            return 0;
    return 1;
}

// Compares the held file with each piece of the entry restored again.
struct HeldCompare {
    HANDLE file;
    CtMem buffer;
    int same = 1;

    HeldCompare(HANDLE held, int32_t piece) : file(held), buffer(piece) {}
    int Compare(const uint8_t* bytes, int32_t length) {
        while (same && length > 0) {
            const int32_t part = length < buffer.size ? length : buffer.size;
            DWORD read = 0;
            same = ReadFile(file, buffer.data, static_cast<DWORD>(part), &read, nullptr) &&
                   read == static_cast<DWORD>(part) &&
                   (bytes ? __builtin_memcmp(buffer.data, bytes, part) == 0 : IsZero(buffer.data, part));
            bytes = bytes ? bytes + part : nullptr;
            length -= part;
        }
        return same;
    }
    static int IsZero(const uint8_t* bytes, int32_t length) {
        for (int32_t k = 0; k < length; ++k)
            if (bytes[k])
                return 0;
        return 1;
    }
    static int Piece(void* object, const uint8_t* bytes, int32_t length) {
        return static_cast<HeldCompare*>(object)->Compare(bytes, length);
    }
};

// A program the setup starts is held, shared for reading only, from right
// after its writing until its process has started. A file cannot be held
// open for writing and for a start at once, so in the instant between the
// two handles another program could replace or change it: the held file is
// compared with the entry restored again, and must be what was written.
int HoldsWhatWasWritten(const CtArchive& archive, int i, const char* name, int32_t dataSize) {
    HANDLE held = static_cast<HANDLE>(HoldWrittenFile(name));
    if (!held)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(held, &info) || info.nFileSizeHigh != 0 ||
        info.nFileSizeLow != static_cast<DWORD>(dataSize))
        return 0;
    const int32_t piece = dataSize < kWritePieceBytes ? (dataSize > 0 ? dataSize : 1) : kWritePieceBytes;
    HeldCompare compare(held, piece);
    if (!compare.buffer.data)
        return 0;
    CtEntryRead read;
    read.sink = HeldCompare::Piece;
    read.object = &compare;
    read.pieceBytes = piece;
    archive.ReadEntry(i, &read);
    if (compare.same && read.outcome.produced < dataSize)
        compare.Compare(nullptr, dataSize - read.outcome.produced);
    return compare.same;
}

// Writes entry i. Unsafe names and impossible sizes, which the payload check
// refuses before anything is cleared, are passed over with a report; 0 when the entry could not be written whole (its
// partial file removed), which ends the writing.
int WriteEntry(const CtArchive& archive, int i, const char* name, int32_t dataSize, ExtractFailure* failure) {
    if (!IsSafeEntryName(name)) {
        ReportEntry(kEntryNameSkippedFormat, name);
        return 1;
    }
    if (dataSize < 0 || dataSize > vel_format::kEntryDataSizeMax) {
        ReportEntry(kEntrySizeSkippedFormat, name);
        return 1;
    }
    char reason[256];
    EntryFile out;
    // A new file only: a name that exists again after the clearing (a link
    // or a file put there since) is never opened, so nothing is written
    // through it.
    if (!out.file.Open(name, CREATE_NEW, GENERIC_READ | GENERIC_WRITE | DELETE)) {
        SystemErrorText(out.file.lastError, reason, sizeof reason);
        EntryFailed(name, reason, failure);
        return 0;
    }
    char info[vel_format::kInfoTextCapacity] = {};
    // A small entry takes pieces of its own size: restoring one needs three
    // pieces of memory, obtained and released for every entry.
    const int32_t piece = dataSize < kWritePieceBytes ? (dataSize > 0 ? dataSize : 1) : kWritePieceBytes;
    CtEntryRead read;
    read.info = info;
    read.infoCapacity = sizeof info;
    read.sink = EntryFile::Piece;
    read.object = &out;
    read.pieceBytes = piece;
    const int found = ReadEntryReported(archive, i, &read);
    const CtDataOutcome& outcome = read.outcome;
    if (found && outcome.status == kStatusSound && outcome.produced < dataSize) {
        // A stream that ends short: the rest of the file is zeros.
        CtMem zeros(dataSize - outcome.produced < kWritePieceBytes ? dataSize - outcome.produced : kWritePieceBytes);
        for (int32_t left = dataSize - outcome.produced; zeros.data && left > 0;) {
            const int32_t part = left < zeros.size ? left : zeros.size;
            if (!out.Write(zeros.data, part))
                break;
            left -= part;
        }
        if (!zeros.data) {
            out.writeFailed = 1;
            out.error = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    if (out.writeFailed) {
        if (out.error)
            SystemErrorText(out.error, reason, sizeof reason);
        else
            TextCopy(reason, kWriteShortText, sizeof reason);
    } else if (!found) {
        TextCopy(reason, kCheckwordText, sizeof reason);
    } else if (outcome.status == kStatusUnknownMethod) {
        TextFormat(reason, sizeof reason, kUnknownMethodFormat, CtArchiveEntry(archive.FindRecord(i)).Method());
    } else if (outcome.status != kStatusSound) {
        DecompressFailureText(outcome.status, reason, sizeof reason);
    } else {
        out.file.SetTimeFromInfo(info, 0);
        out.file.Close();
        if (!IsProgramToStart(name) || HoldsWhatWasWritten(archive, i, name, dataSize))
            return 1;
        EntryFailed(name, kProgramChangedText, failure);
        return 0;
    }
    // Deleted through its own handle: its name is not looked up again.
    DeleteWhenClosed(out.file.handle);
    out.file.Close();
    EntryFailed(name, reason, failure);
    return 0;
}

// Characters a message box shows (the rest of a longer text is cut).
constexpr int kShownCharacters = 255;

// Reports format with path: the log gets it whole, the box a text that fits,
// the middle of the path left out ("...") when it would not.
void StoppedAtPath(ExtractFailure* failure, const char* format, const char* path) {
    char whole[sizeof failure->text];
    TextFormat(whole, sizeof whole, format, path);
    const int over = TextLength(whole) - kShownCharacters;
    if (over <= 0) {
        Stopped(failure, whole);
        return;
    }
    const int length = TextLength(path);
    const int kept = length - over - 3;
    char shortened[sizeof failure->text];
    if (kept < 2) {
        TextCopy(shortened, path, sizeof shortened);
    } else {
        const int head = kept / 2;
        TextCopy(shortened, path, head + 1);
        TextAppend(shortened, "...");
        TextAppend(shortened, path + length - (kept - head));
    }
    char shown[sizeof failure->text];
    TextFormat(shown, sizeof shown, format, shortened);
    Stopped(failure, shown, whole);
}

// The longest entry name (as the writing reads it), by one walk over the
// records; "install.exe" when no entry name is longer, since it is started
// from the folder whether the payload holds it or not.
void LongestEntryName(const CtArchive& archive, char* longest, int capacity) {
    TextCopy(longest, kInstallProgramName, capacity);
    int32_t longestLength = TextLength(longest);
    CtRecordWalk walk(archive.start, archive.size);
    while (walk.Next() == kRecordSound) {
        const CtArchiveEntry entry(walk.Header());
        const int32_t length =
            entry.NameLength() < vel_format::kEntryNameMaxBytes ? entry.NameLength() : vel_format::kEntryNameMaxBytes;
        if (length > longestLength) {
            entry.ReadName(longest, capacity);
            longestLength = length;
        }
    }
}

// A file of tmp_vel that could not be deleted, with the system's reason.
void StoppedAtFile(ExtractFailure* failure, const char* path, uint32_t error) {
    if (error == ERROR_REPARSE_TAG_INVALID)
        ReportLink(failure, path, nullptr);
    else
        ReportWithReason(failure, kFileNotDeletedFormat, path, error);
}

// Makes folder exist as a folder of temp, holds it and makes it the current
// directory; reports why not.
int EnterFolder(const char* temp, const char* folder, ExtractFailure* failure) {
    char text[sizeof failure->text];
    char reason[256];
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(folder, nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        SystemErrorText(GetLastError(), reason, sizeof reason);
        TextFormat(text, sizeof text, kFolderNotCreatedFormat, folder, reason);
        Stopped(failure, text);
        return 0;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        TextFormat(text, sizeof text, kNotAFolderFormat, folder);
        Stopped(failure, text);
        return 0;
    }
    if (!HoldTempFolder(temp, folder, failure))
        return 0;
    if (!SetCurrentDirectoryA(folder)) {
        SystemErrorText(GetLastError(), reason, sizeof reason);
        TextFormat(text, sizeof text, kFolderNotOpenedFormat, folder, reason);
        Stopped(failure, text);
        return 0;
    }
    return 1;
}

// 1 when a program runs from the file or holds it open without letting it
// be deleted: an open for writing and deletion that shares everything still
// meets a sharing violation. A read-only file is no sign of use, nor one
// already deleted that a handle still holds (that handle lets it go).
int IsInUse(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 0;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Looks at every file the clearing would delete, before one is: a link would
// lead the deletion elsewhere, a file in use means an earlier installation
// still runs from the folder, and a file whose path is too long could not be
// deleted and would stay beside install.exe.
int FolderCanBeCleared(const char* folder, const char* pattern, ExtractFailure* failure) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    int clear = 1;
    char text[sizeof failure->text];
    do {
        // The clearing passes over these too.
        if (found.cFileName[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        char path[kPathCapacity];
        char target[2 * kPathCapacity] = {};
        uint32_t check = 0;
        if (!JoinPath(pattern, found.cFileName, path, sizeof path)) {
            char whole[2 * kPathCapacity + 2];
            TextFormat(whole, sizeof whole, "%s\\%s", folder, found.cFileName);
            StoppedAtPath(failure, kFileNotClearedFormat, whole);
            clear = 0;
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                   (check = CheckFolderFile(path, HeldFolderPath(), target, sizeof target)) ==
                       ERROR_REPARSE_TAG_INVALID) {
            ReportLink(failure, path, target);
            clear = 0;
        } else if (check != 0) {
            StoppedAtFile(failure, path, check);
            clear = 0;
        } else if (IsInUse(path)) {
            TextFormat(text, sizeof text, kFileInUseFormat, path);
            Stopped(failure, kInstallationRunningText, text);
            clear = 0;
        }
    } while (clear && FindNextFileA(search, &found));
    FindClose(search);
    return clear;
}

} // namespace

int ExtractPayload(char* folder, int folderCapacity, const CtArchive& archive, ExtractFailure* failure) {
    if (!folder || folderCapacity <= 0)
        return 0;
    folder[0] = 0;
    const int capacity = folderCapacity < kPathCapacity ? folderCapacity : kPathCapacity;
    // Room for any temporary path, so that one too long is named, not cut.
    char temp[2 * kPathCapacity];
    const DWORD got = GetTempPathA(sizeof temp, temp);
    if (got == 0 || got >= sizeof temp) {
        Stopped(failure, kTempFolderMissingText);
        return 0;
    }
    // Every path the setup builds in the folder must fit before anything is
    // cleared: the folder with its listing pattern, each file written, the
    // programs started.
    char tmpVel[2 * kPathCapacity];
    char longest[vel_format::kEntryNameCapacity];
    char longestPath[3 * kPathCapacity];
    LongestEntryName(archive, longest, sizeof longest);
    if (!BuildProgramPath(tmpVel, sizeof tmpVel, temp, "tmp_vel")) {
        StoppedAtPath(failure, kPathTooLongFormat, temp);
        return 0;
    }
    BuildProgramPath(longestPath, sizeof longestPath, tmpVel, longest);
    if (TextLength(longestPath) >= capacity || TextLength(tmpVel) + 4 >= capacity) {
        StoppedAtPath(failure, kPathTooLongFormat, longestPath);
        return 0;
    }
    TextCopy(folder, tmpVel, capacity);
    char pattern[kPathCapacity];
    BuildProgramPath(pattern, sizeof pattern, folder, "*.*");

    // A second setup would delete what the first has just written.
    if (!TakeInstallationLock()) {
        char text[sizeof failure->text];
        TextFormat(text, sizeof text, kLockHeldFormat, folder);
        Stopped(failure, kInstallationRunningText, text);
        return 0;
    }
    if (!EnterFolder(temp, folder, failure) || !FolderCanBeCleared(folder, pattern, failure))
        return 0;
    // Nothing unknown may stay beside the programs started: a file that
    // cannot be deleted, for any reason, stops everything. (One deleted while
    // another program still holds it open goes when that program lets go.)
    ClearFailure first;
    ClearFolder(pattern, &first);
    if (first.error) {
        StoppedAtFile(failure, first.path, first.error);
        return 0;
    }
    // Elevated, the programs must find nothing beside them that an
    // unelevated program of the session could have put there.
    if (IsElevated() && !RenewTempFolder(temp, folder, failure))
        return 0;

    char name[vel_format::kEntryNameCapacity] = {};
    CtEntryRead entry;
    entry.name = name;
    entry.nameCapacity = sizeof name;
    for (int i = 0; ReadEntryReported(archive, i, &entry); ++i)
        if (!WriteEntry(archive, i, name, entry.dataSize, failure))
            break;
    return 1;
}
