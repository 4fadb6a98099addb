/*
 * Finds in the payload archive the pre-installation program's name and the "Install=" value,
 * checks every record before anything is extracted, and builds the paths and command lines for the
 * started programs. ScanPayload reads a description entry twice: first for its name and size, then
 * into a block holding its data. CheckPayload walks to the archive's end, checks each record's
 * name, size and storage, then fills CtNameKeys to find two names of one file. The builders share
 * BuildInFolder and Put, which refuse a text that does not fit rather than cut it.
 */
#include "launcher/sequence.h"

#include "archive/archive.h"
#include "archive/entry_name.h"
#include "launcher/entry_reports.h"
#include "launcher/texts.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

int ScanPayload(const CtArchive& archive, char* preInstallName, char* installValue) {
    preInstallName[0] = 0;
    installValue[0] = 0;
    char name[vel_format::kEntryNameCapacity] = {};
    CtEntryRead entry;
    entry.name = name;
    entry.nameCapacity = sizeof name;
    int i = 0;
    // The walk stops at the first entry that cannot be read, so the count returned is the index of
    // that entry.
    for (; ReadEntryReported(archive, i, &entry); ++i) {
        const int32_t dataSize = entry.dataSize;
        // Each matching name overwrites the previous one, so the last pre-installation entry wins.
        if (IsPreInstallName(name))
            TextCopy(preInstallName, name, kPreInstallNameCapacity);
        // Once a non-empty value is found, later descriptions are skipped; a description whose
        // value is empty leaves the search open.
        if (!IsDescriptionName(name) || installValue[0])
            continue;
        if (dataSize < 0 || dataSize > vel_format::kEntryDataSizeMax)
            continue;
        // The read may fill only dataSize bytes, and the slack behind them stays zero.
        CtMem block(dataSize + vel_format::kEntryBlockSlack);
        if (!block.data)
            continue;
        CtEntryRead description;
        description.data = block.data;
        description.dataCapacity = dataSize;
        // The outcome of this second read is not checked here; only the number of bytes it
        // produced limits the search below.
        ReadEntryReported(archive, i, &description);
        // Behind the restored bytes the block holds only its zeros, where the
        // key cannot be: a stream that declares far more than it restores is
        // not searched byte by byte to its declared end.
        int32_t searched = description.outcome.produced < dataSize ? description.outcome.produced : dataSize;
        ReadInstallValue(block.data, searched, installValue, kInstallValueCapacity);
    }
    return i;
}

int AutoConfirms(const char* commandLine) {
    if (!commandLine)
        return 0;
    char kept[256];
    // The copy keeps at most 255 characters, so "auto=1" found later in the command line is
    // ignored.
    TextCopy(kept, commandLine, sizeof kept);
    return TextSearch(kept, "auto=1", 1, 0) != 0;
}

int IsSafeEntryName(const char* name) {
    // The length checked is the name's length as read, up to its terminator.
    return CtCheckEntryName(name, TextLength(name)) == kNameSound;
}

namespace {

void ReportName(CtStatus check, const char* name) {
    char text[256];
    TextFormat(text, sizeof text, kReportNameRefused, name, NameRefusalText(check));
    LogReport(kLogPayload, text);
}

void ReportPayload(const char* format, const char* name, int32_t index) {
    char text[256];
    if (name)
        TextFormat(text, sizeof text, format, name);
    else
        TextFormat(text, sizeof text, format, index);
    LogReport(kLogPayload, text);
}

// Method and data size of a record that can be restored; plain and inverted
// data must be stored whole.
int IsRestorable(const CtArchiveEntry& entry) {
    const int32_t method = entry.Method();
    if (method < vel_format::kMethodPlain || method > vel_format::kMethodMax || entry.DataSize() < 0)
        return 0;
    if (method >= vel_format::kMethodCompressed)
        return 1;
    // The bytes stored are the record minus its header, its name and its info field.
    const int32_t stored = entry.RecordSize() - vel_format::kRecordHeaderSize - entry.NameLength() - entry.InfoLength();
    // Plain and inverted data are stored byte for byte, so they must fill the record exactly.
    return stored == entry.DataSize();
}

} // namespace

int CheckPayload(const CtArchive& archive) {
    int32_t count = 0;
    // On failure, count holds the records walked before the fault, and that number goes into the
    // report.
    if (!archive.WalkToEnd(&count)) {
        ReportPayload(kReportPayloadMalformed, nullptr, count);
        return 0;
    }
    CtNameKeys keys(count);
    for (int32_t i = 0; i < count; ++i) {
        char name[vel_format::kEntryNameCapacity] = {};
        CtEntryRead read;
        read.name = name;
        read.nameCapacity = sizeof name;
        if (!ReadEntryReported(archive, i, &read))
            return 0;
        const CtArchiveEntry entry(archive.FindRecord(i));
        // The stored length, not the name as read: a longer name would be
        // cut into another one.
        const CtStatus check = CtCheckEntryName(name, entry.NameLength());
        if (check != kNameSound) {
            ReportName(check, name);
            return 0;
        }
        // No block of the data size and its slack could be had for it, so it
        // could not be written: refused here, before anything is cleared.
        if (entry.DataSize() > vel_format::kEntryDataSizeMax) {
            char text[256];
            TextFormat(text, sizeof text, kReportEntryTooLarge, name, entry.DataSize(), vel_format::kEntryDataSizeMax);
            LogReport(kLogPayload, text);
            return 0;
        }
        if (!IsRestorable(entry)) {
            ReportPayload(kReportEntryUnreadable, name, i);
            return 0;
        }
        keys.Set(i, name, entry.NameLength());
    }
    // Two names of one file: Windows would write the second over the first.
    CtMem sameAs(count > 0 && count <= 0x7FFFFFFF / 4 ? count * 4 : 0);
    int32_t repeat = -1;
    if (count > 0 && (!keys.IsReady() || !sameAs.data)) {
        LogReport(kLogPayload, kNamesNoMemoryText);
        return 0;
    }
    // sameAs[i] receives the index of an earlier entry with the same name, and repeat receives the
    // repeated entry. Both names are read again only to write the report.
    if (count > 0 && keys.FindRepeats(reinterpret_cast<int32_t*>(sameAs.data), &repeat) > 0) {
        char name[vel_format::kEntryNameCapacity] = {};
        char earlier[vel_format::kEntryNameCapacity] = {};
        CtEntryRead read;
        read.name = name;
        read.nameCapacity = sizeof name;
        ReadEntryReported(archive, repeat, &read);
        read.name = earlier;
        ReadEntryReported(archive, reinterpret_cast<int32_t*>(sameAs.data)[repeat], &read);
        char text[256];
        TextFormat(text, sizeof text, kReportNameRepeated, name, earlier);
        LogReport(kLogPayload, text);
        return 0;
    }
    return 1;
}

namespace {

// Appends text at *length; 0 when it would not fit capacity.
int Put(char* output, int capacity, int* length, const char* text) {
    int n = TextLength(text);
    // ">=" leaves room for the terminator. With capacity 10, length 5 and a text of 5 characters,
    // the text is refused.
    if (*length + n >= capacity)
        return 0;
    for (int i = 0; i < n; ++i)
        output[*length + i] = text[i];
    *length += n;
    output[*length] = 0;
    return 1;
}

int BuildInFolder(char* output, int capacity, const char* folder, const char* name, const char* commandLine,
                  bool quoted) {
    if (!output || capacity <= 0)
        return 0;
    output[0] = 0;
    if (!folder || !name)
        return 0;
    int length = 0;
    int folderLength = TextLength(folder);
    bool ok = !quoted || Put(output, capacity, &length, "\"");
    ok = ok && Put(output, capacity, &length, folder);
    // A folder that is empty or ends in "\" gets exactly one separator. Example: folder "C:\t",
    // name "a.exe", command line "x" and quoted give "\"C:\t\a.exe\" x".
    if (ok && (folderLength == 0 || folder[folderLength - 1] != '\\'))
        ok = Put(output, capacity, &length, "\\");
    ok = ok && Put(output, capacity, &length, name);
    if (ok && quoted)
        ok = Put(output, capacity, &length, "\"");
    if (ok && commandLine && commandLine[0])
        ok = Put(output, capacity, &length, " ") && Put(output, capacity, &length, commandLine);
    if (!ok) {
        // The output is cleared on failure, so a caller never uses a half-built path.
        output[0] = 0;
        return 0;
    }
    return 1;
}

} // namespace

int BuildProgramPath(char* output, int capacity, const char* folder, const char* name) {
    return BuildInFolder(output, capacity, folder, name, nullptr, false);
}

int BuildProgramCommand(char* output, int capacity, const char* folder, const char* name, const char* commandLine) {
    return BuildInFolder(output, capacity, folder, name, commandLine, true);
}

int BuildInstallCommand(char* output, int capacity, const char* folder, const char* commandLine) {
    return BuildProgramCommand(output, capacity, folder, kInstallProgramName, commandLine);
}
