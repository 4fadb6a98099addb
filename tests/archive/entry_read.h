// CtArchive::GetEntry's parameters with the outcome of the data step, as the
// tests ask for both at once.
#pragma once
#include "archive/archive.h"

inline int GetEntryWithOutcome(const CtArchive& archive, int32_t index, char* name, int nameCapacity, char* info,
                               int infoCapacity, uint8_t* data, int32_t* dataSize, CtDataOutcome* outcome) {
    CtEntryRead read;
    read.name = name;
    read.nameCapacity = nameCapacity;
    read.info = info;
    read.infoCapacity = infoCapacity;
    if (dataSize) {
        read.data = data;
        read.dataCapacity = *dataSize;
    }
    const int found = archive.ReadEntry(index, &read);
    if (found && dataSize)
        *dataSize = read.dataSize;
    *outcome = read.outcome;
    return found;
}
