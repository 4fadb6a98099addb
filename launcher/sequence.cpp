#include "launcher/sequence.h"

#include "archive/archive.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

int IsPreInstallName(const char* name) {
    if (!name)
        return 0;
    return TextStartsWith(9, name, "AutoInst_") && TextSearch(name, ".exe", 0, 0) != 0;
}

int IsDescriptionName(const char* name) {
    return name && TextSearch(name, ".zep", 0, 0) != 0;
}

int ReadInstallValue(const unsigned char* data, int32_t dataSize, char* value, int capacity) {
    if (!value || capacity <= 0)
        return 0;
    value[0] = 0;
    if (!data || dataSize <= 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* after = TextAfter(text, "Install=", 0, dataSize);
    if (!after)
        return 0;
    const char* end = text + dataSize;
    int n = 0;
    while (n < capacity - 1 && after + n < end && static_cast<unsigned char>(after[n]) >= 32) {
        value[n] = after[n];
        ++n;
    }
    value[n] = 0;
    return n;
}

int ScanPayload(const CtArchive& archive, char* preInstallName, char* installValue) {
    preInstallName[0] = 0;
    installValue[0] = 0;
    char name[vel_format::kEntryNameCapacity] = {};
    int32_t dataSize = 0;
    int i = 0;
    for (; archive.GetEntry(i, name, sizeof name, nullptr, 0, nullptr, &dataSize); ++i) {
        if (IsPreInstallName(name))
            TextCopy(preInstallName, name, kPreInstallNameCapacity);
        if (!IsDescriptionName(name) || installValue[0])
            continue;
        if (dataSize < 0 || dataSize > 0x7FFFFFFF - 10)
            continue;
        CtMem block(dataSize + 10);
        if (!block.data)
            continue;
        int32_t capacity = dataSize;
        CtDataOutcome outcome;
        archive.GetEntry(i, nullptr, 0, nullptr, 0, block.data, &capacity, &outcome);
        // Behind the restored bytes the block holds only its zeros, where the
        // key cannot be: a stream that declares far more than it restores is
        // not searched byte by byte to its declared end.
        int32_t searched = outcome.produced < dataSize ? outcome.produced : dataSize;
        ReadInstallValue(block.data, searched, installValue, kInstallValueCapacity);
    }
    return i;
}

int AutoConfirms(const char* commandLine) {
    if (!commandLine)
        return 0;
    char kept[256];
    TextCopy(kept, commandLine, sizeof kept);
    return TextSearch(kept, "auto=1", 1, 0) != 0;
}

int IsSafeEntryName(const char* name) {
    if (!name || !name[0])
        return 0;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])))
        return 0;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '\\' || c == '/' || c == ':' || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' ||
            c == '*')
            return 0;
    }
    return 1;
}

const char kReportPayloadMalformed[] = "Archive endommag\xE9"
                                       "e : entr\xE9"
                                       "e %d hors du conteneur";
const char kReportNameRefused[] = "Archive endommag\xE9"
                                  "e : nom d'entr\xE9"
                                  "e refus\xE9 : %s";
const char kReportEntryUnreadable[] = "Archive endommag\xE9"
                                      "e : entr\xE9"
                                      "e illisible : %s";

namespace {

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
    const int32_t stored = entry.RecordSize() - vel_format::kRecordHeaderSize - entry.NameLength() - entry.InfoLength();
    return stored == entry.DataSize();
}

} // namespace

int CheckPayload(const CtArchive& archive) {
    int32_t count = 0;
    if (!archive.WalkToEnd(&count)) {
        ReportPayload(kReportPayloadMalformed, nullptr, count);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[vel_format::kEntryNameCapacity] = {};
        int32_t dataSize = 0;
        if (!archive.GetEntry(i, name, sizeof name, nullptr, 0, nullptr, &dataSize))
            return 0;
        if (!IsSafeEntryName(name)) {
            ReportPayload(kReportNameRefused, name, i);
            return 0;
        }
        if (!IsRestorable(CtArchiveEntry(archive.FindRecord(i)))) {
            ReportPayload(kReportEntryUnreadable, name, i);
            return 0;
        }
    }
    return 1;
}

namespace {

// Appends text at *length; 0 when it would not fit capacity.
int Put(char* output, int capacity, int* length, const char* text) {
    int n = TextLength(text);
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
    if (ok && (folderLength == 0 || folder[folderLength - 1] != '\\'))
        ok = Put(output, capacity, &length, "\\");
    ok = ok && Put(output, capacity, &length, name);
    if (ok && quoted)
        ok = Put(output, capacity, &length, "\"");
    if (ok && commandLine && commandLine[0])
        ok = Put(output, capacity, &length, " ") && Put(output, capacity, &length, commandLine);
    if (!ok) {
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
