// The payload reader returns codes; these are the launcher's texts for them,
// reported on log channel 69 (and 0).
#pragma once
#include "archive/archive.h"

#include <cstdint>

// "Erreur en d\xE9compr\xE9ssion code %d" for a refused stream's code into
// text; the characters written (TextFormat).
int DecompressFailureText(int32_t code, char* text, int capacity);

// Reports the refusal outcome holds: "Checkword erreur" for a checkword that
// does not hold, the text above for a stream that was refused (a sink that
// stopped is not a refusal). Nothing otherwise.
void ReportEntryRefusal(const CtDataOutcome& outcome);

// CtArchive::GetEntry, then ReportEntryRefusal.
int GetEntryReported(const CtArchive& archive, int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer,
                     int infoCapacity, uint8_t* dataBuffer, int32_t* dataSize, CtDataOutcome* outcome = nullptr);

// CtArchive::StreamEntry, then ReportEntryRefusal.
int StreamEntryReported(const CtArchive& archive, int32_t index, char* nameBuffer, int nameCapacity, char* infoBuffer,
                        int infoCapacity, CtByteSink sink, void* object, int32_t* dataSize, CtDataOutcome* outcome,
                        int32_t pieceBytes);
