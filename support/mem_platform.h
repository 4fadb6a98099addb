// The platform side of CtMem: a zero-filled block that stays at a fixed
// address while held; a resize may move it and keeps the old contents.
#pragma once
#include <cstdint>

// Obtains a zero-filled block of bytes; null on refusal. *data gets its address.
void* MemPlatformObtain(int32_t bytes, unsigned char** data);
// Resizes a held block. Returns its (possibly new) handle, or null on refusal,
// when the old block stays held unchanged. Either way *data gets its address.
void* MemPlatformResize(void* handle, int32_t bytes, unsigned char** data);
void MemPlatformRelease(void* handle);
