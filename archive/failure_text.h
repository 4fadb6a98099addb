// One line of English for each failure the payload reader can tell.
#pragma once
#include "archive/archive.h"
#include "archive/entry_name.h"

#include <cstdint>

// Names a walk stop, without the record's numbers.
const char* CtRecordCheckText(CtRecordCheck check);
// Names a CtCompressCode (0: "no failure").
const char* CtCompressCodeText(int32_t code);
// Says why an entry name is refused ("name is a Windows device name").
const char* CtNameCheckText(CtNameCheck check);
