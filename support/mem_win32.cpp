#include "support/mem_platform.h"

#include <windows.h>

// Local-heap blocks are moveable and kept locked while held, so the address
// stays fixed; a resize unlocks, lets the heap move the block, and locks again.
void* MemPlatformObtain(int32_t bytes, unsigned char** data) {
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
    if (!h)
        return nullptr;
    *data = static_cast<unsigned char*>(LocalLock(h));
    if (!*data) {
        LocalFree(h);
        return nullptr;
    }
    return h;
}

void* MemPlatformResize(void* handle, int32_t bytes, unsigned char** data) {
    HLOCAL h = static_cast<HLOCAL>(handle);
    LocalUnlock(h);
    HLOCAL moved = LocalReAlloc(h, static_cast<SIZE_T>(bytes), LMEM_MOVEABLE);
    if (!moved) {
        *data = static_cast<unsigned char*>(LocalLock(h)); // the old block stays held
        return nullptr;
    }
    *data = static_cast<unsigned char*>(LocalLock(moved));
    return moved;
}

void MemPlatformRelease(void* handle) {
    HLOCAL h = static_cast<HLOCAL>(handle);
    LocalUnlock(h);
    LocalFree(h);
}
