// One line of English for each answer the payload reader can give.
#pragma once
#include "archive/status.h"

#include <cstdint>

// Names a status, without the record's numbers: the texts of a field's fault
// follow the field and its value ("record size 9 runs outside the
// container", "storage method 7 is unknown"); "unknown status" for a value
// that is not a CtStatus.
const char* CtStatusText(int32_t status);
