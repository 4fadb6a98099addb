/*
 * Turns payload read statuses into reports on the payload log channel; ReadEntryReported pairs
 * each ReadEntry with ReportEntryRefusal, and the extraction reuses DecompressFailureText for its
 * own failure texts.
 */
#include "launcher/entry_reports.h"

#include "launcher/texts.h"
#include "support/log.h"
#include "support/text.h"

int DecompressFailureText(int32_t code, char* text, int capacity) {
    return TextFormat(text, capacity, kDecompressFailureFormat, code);
}

void ReportEntryRefusal(CtStatus status) {
    if (status == kStatusBadCheckword) {
        LogReport(kLogPayload, kCheckwordText);
    } else if (CtIsStreamRefusal(status)) {
        char text[128];
        DecompressFailureText(status, text, sizeof text);
        LogReport(kLogPayload, text);
    }
}

int ReadEntryReported(const CtArchive& archive, int32_t index, CtEntryRead* read) {
    // The outcome is reported whether or not the entry was found.
    const int found = archive.ReadEntry(index, read);
    ReportEntryRefusal(read->outcome.status);
    return found;
}
