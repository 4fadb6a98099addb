#include "launcher/extract.h"

#include "archive/archive.h"
#include "archive/decompress.h"
#include "launcher/sequence.h"
#include "support/files.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

#include <direct.h>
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

int ClearFolder(const char* pattern) {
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
            SetFileAttributesA(batch.names[k], FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileA(batch.names[k]))
                ++failures;
        }
        previous.count = batch.count;
        for (int k = 0; k < batch.count; ++k)
            TextCopy(previous.names[k], batch.names[k], sizeof previous.names[k]);
    }
    return failures;
}

const char kEntryNotWrittenFormat[] = "Le fichier %s n'a pas pu \xEAtre \xE9"
                                      "crit : %s";

namespace {

void ReportEntry(const char* format, const char* name) {
    char text[256];
    TextFormat(text, sizeof text, format, name);
    LogReport(kLogPayload, text);
}

// The system's text for an error code, without its line end.
void SystemErrorText(uint32_t code, char* text, int capacity) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  static_cast<DWORD>(capacity), nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    if (length == 0) {
        TextFormat(text, capacity, "erreur syst\xE8me %d", static_cast<int>(code));
        return;
    }
    text[length] = 0;
}

// Reports the entry that could not be written and hands the text on.
void EntryFailed(const char* name, const char* reason, ExtractFailure* failure) {
    char text[sizeof failure->text];
    TextFormat(text, sizeof text, kEntryNotWrittenFormat, name, reason);
    LogReport(kLogPayload, text);
    if (failure && !failure->failed) {
        failure->failed = 1;
        TextCopy(failure->text, text, sizeof failure->text);
    }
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

// Writes entry i. Unsafe names and impossible sizes are passed over with a
// report, as before; 0 when the entry could not be written whole (its partial
// file removed), which ends the writing.
int WriteEntry(const CtArchive& archive, int i, const char* name, int32_t dataSize, ExtractFailure* failure) {
    if (!IsSafeEntryName(name)) {
        ReportEntry("Nom d'entr\xE9"
                    "e refus\xE9 : %s",
                    name);
        return 1;
    }
    if (dataSize < 0 || dataSize > 0x7FFFFFFF - 10) {
        ReportEntry("Taille d'entr\xE9"
                    "e refus\xE9"
                    "e : %s",
                    name);
        return 1;
    }
    char reason[256];
    EntryFile out;
    if (!out.file.Open(name, CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE)) {
        SystemErrorText(out.file.lastError, reason, sizeof reason);
        EntryFailed(name, reason, failure);
        return 0;
    }
    char info[vel_format::kInfoTextCapacity] = {};
    // A small entry takes pieces of its own size: restoring one needs three
    // pieces of memory, obtained and released for every entry.
    const int32_t piece = dataSize < kWritePieceBytes ? (dataSize > 0 ? dataSize : 1) : kWritePieceBytes;
    CtDataOutcome outcome;
    int found = archive.StreamEntry(i, nullptr, 0, info, sizeof info, EntryFile::Piece, &out, nullptr, &outcome, piece);
    if (found && outcome.readResult && outcome.failureCode == 0 && outcome.produced < dataSize) {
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
            TextCopy(reason,
                     "\xE9"
                     "criture incompl\xE8te",
                     sizeof reason);
    } else if (!found) {
        TextCopy(reason, "Checkword erreur", sizeof reason);
    } else if (!outcome.readResult) {
        TextFormat(reason, sizeof reason, "m\xE9thode de stockage %d inconnue",
                   CtArchiveEntry(archive.FindRecord(i)).Method());
    } else if (outcome.failureCode != 0) {
        CtDecompressFailureText(outcome.failureCode, reason, sizeof reason);
    } else {
        out.file.SetTimeFromInfo(info, 0);
        out.file.Close();
        return 1;
    }
    out.file.Close();
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(name);
    EntryFailed(name, reason, failure);
    return 0;
}

} // namespace

int ExtractPayload(char* folder, int folderCapacity, const CtArchive& archive, ExtractFailure* failure) {
    if (!folder || folderCapacity <= 0)
        return 0;
    folder[0] = 0;
    int capacity = folderCapacity < 256 ? folderCapacity : 256;
    DWORD got = GetTempPathA(static_cast<DWORD>(capacity), folder);
    if (got == 0 || got >= static_cast<DWORD>(capacity)) {
        folder[0] = 0;
        return 0;
    }
    // The folder must also take the listing pattern ("\*.*") behind it.
    char pattern[256];
    if (!BuildProgramPath(pattern, sizeof pattern, folder, "tmp_vel\\*.*")) {
        folder[0] = 0;
        return 0;
    }
    int length = TextLength(pattern) - 4;
    pattern[length] = 0;
    TextCopy(folder, pattern, capacity);
    TextCopy(pattern + length, "\\*.*", 5);

    if (_chdir(folder) != 0) {
        _mkdir(folder);
        if (_chdir(folder) != 0)
            return 0;
    }
    ClearFolder(pattern);

    char name[vel_format::kEntryNameCapacity] = {};
    int32_t dataSize = 0;
    for (int i = 0; archive.GetEntry(i, name, sizeof name, nullptr, 0, nullptr, &dataSize); ++i)
        if (!WriteEntry(archive, i, name, dataSize, failure))
            break;
    return 1;
}
