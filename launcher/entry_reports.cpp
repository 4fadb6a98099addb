#include "launcher/entry_reports.h"

#include "support/log.h"
#include "support/text.h"

int DecompressFailureText(int32_t code, char* text, int capacity) {
    return TextFormat(text, capacity,
                      "Erreur en d\xE9"
                      "compr\xE9ssion code %d",
                      code);
}

void ReportEntryRefusal(const CtDataOutcome& outcome) {
    if (outcome.badCheckword) {
        LogReport(kLogPayload, "Checkword erreur");
    } else if (outcome.failureCode != 0 && outcome.failureCode != kCodeSinkStopped) {
        char text[128];
        DecompressFailureText(outcome.failureCode, text, sizeof text);
        LogReport(kLogPayload, text);
    }
}

int GetEntryReported(const CtArchive& archive, int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer,
                     int infoCapacity, uint8_t* dataBuffer, int32_t* dataSize, CtDataOutcome* outcome) {
    CtDataOutcome local;
    CtDataOutcome& out = outcome ? *outcome : local;
    const int found =
        archive.GetEntry(index, nameBuffer, nameCapacity, infoBuffer, infoCapacity, dataBuffer, dataSize, &out);
    ReportEntryRefusal(out);
    return found;
}

int StreamEntryReported(const CtArchive& archive, int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer,
                        int infoCapacity, CtByteSink sink, void* object, int32_t* dataSize, CtDataOutcome* outcome,
                        int32_t pieceBytes) {
    CtDataOutcome local;
    CtDataOutcome& out = outcome ? *outcome : local;
    const int found = archive.StreamEntry(index, nameBuffer, nameCapacity, infoBuffer, infoCapacity, sink, object,
                                          dataSize, &out, pieceBytes);
    ReportEntryRefusal(out);
    return found;
}
