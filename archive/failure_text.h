// One line of English for each failure the payload reader can tell.
#pragma once
#include "archive/archive.h"

#include <cstdint>

// Names a walk stop, without the record's numbers.
const char* CtRecordCheckText(CtRecordCheck check);
// Names a CtCompressCode (0: "no failure").
const char* CtCompressCodeText(int32_t code);
