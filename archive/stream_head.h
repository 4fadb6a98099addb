// The head of a compressed stream: its flags byte, then the escape byte of
// each escape-coded stage its flags announce (run-length first).
#pragma once
#include "archive/format.h"

#include <cstdint>

struct CtStreamHead {
    uint8_t flags = 0;
    uint8_t run = 0;     // run-length escape byte
    uint8_t backRef = 0; // back-reference escape byte
    int32_t length = 0;  // bytes of the head
};

// 1 when source holds the whole head, else 0 (the stream is too short).
inline int CtReadStreamHead(const uint8_t* source, int32_t sourceLength, CtStreamHead* head) {
    if (sourceLength < 1)
        return 0;
    head->flags = source[0];
    head->length = 1;
    if (head->flags & vel_format::kFlagRunLength) {
        if (sourceLength <= head->length)
            return 0;
        head->run = source[head->length++];
    }
    if (head->flags & vel_format::kFlagBackRef) {
        if (sourceLength <= head->length)
            return 0;
        head->backRef = source[head->length++];
    }
    return 1;
}
