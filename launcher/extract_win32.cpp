#include "launcher/extract.h"

#include "archive/archive.h"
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

namespace {

void ReportEntry(const char* format, const char* name) {
    char text[256];
    TextFormat(text, sizeof text, format, name);
    LogReport(kLogPayload, text);
}

// Writes entry i; the file is left out when its name is unsafe or its data
// cannot be restored, so that no file of made-up contents is ever written.
void WriteEntry(const CtArchive& archive, int i, const char* name, int32_t dataSize) {
    if (!IsSafeEntryName(name)) {
        ReportEntry("Nom d'entr\xE9" "e refus\xE9 : %s", name);
        return;
    }
    if (dataSize < 0 || dataSize > 0x7FFFFFFF - 10) {
        ReportEntry("Taille d'entr\xE9" "e refus\xE9" "e : %s", name);
        return;
    }
    CtMem block(dataSize + 10);
    if (!block.data) {
        ReportEntry("M\xE9moire insuffisante : %s", name);
        return;
    }
    char entryName[64] = {};
    char info[128] = {};
    int32_t capacity = dataSize;
    CtDataOutcome outcome;
    int read = archive.GetEntry(i, entryName, sizeof entryName, info, sizeof info, block.data,
                                &capacity, &outcome);
    if (!read || !outcome.restored) {
        ReportEntry("Entr\xE9" "e non \xE9" "crite : %s", name);
        return;
    }
    H_FILE file;
    if (!file.Open(name, CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE))
        return;
    file.Write(block.data, dataSize);
    file.SetTimeFromInfo(info, 0);
    file.Close();
}

} // namespace

int ExtractPayload(char* folder, int folderCapacity, const CtArchive& archive) {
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

    char name[64] = {};
    int32_t dataSize = 0;
    for (int i = 0; archive.GetEntry(i, name, sizeof name, nullptr, 0, nullptr, &dataSize); ++i)
        WriteEntry(archive, i, name, dataSize);
    return 1;
}
