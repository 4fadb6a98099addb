// The payload reader returns statuses; these turn them into the launcher's
// reports on log channel 69 (and 0).
#pragma once
#include "archive/archive.h"

#include <cstdint>

// kDecompressFailureFormat for a refused stream's code into text; the
// characters written (TextFormat).
int DecompressFailureText(int32_t code, char* text, int capacity);

// Reports a refusal: kCheckwordText for a checkword that does not hold,
// kDecompressFailureFormat for a stream that was refused (a receiver that
// stopped is not a refusal). Nothing for any other status.
void ReportEntryRefusal(CtStatus status);

// CtArchive::ReadEntry, then ReportEntryRefusal of its outcome.
int ReadEntryReported(const CtArchive& archive, int32_t index, CtEntryRead* read);
