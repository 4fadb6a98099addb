#include "support/mem_platform.h"

#include <windows.h>

#include <cstring>

// Local-heap blocks are moveable and kept locked while held, so the address
// stays fixed; a resize unlocks, lets the heap move the block, and locks again.

namespace {

// One released block of a working size is kept for the next request. The
// extraction takes and releases a few hundred KiB for every entry, and a
// heap gives freed pages at its end back to the system: each entry then paid
// for fresh pages again (on the product set, 6,000 page faults and a fifth
// of the setup's processor time). Smaller blocks come from the heap's free
// lists anyway; larger ones are not held on to for the rest of a run.
constexpr SIZE_T kKeptFrom = 64 * 1024;
constexpr SIZE_T kKeptUpTo = 1024 * 1024;
// Taken and put back whole, as the packer's workers share it.
void* volatile kept = nullptr;

// The kept block when it can hold bytes, zero-filled like a new one.
HLOCAL TakeKept(SIZE_T bytes, unsigned char** data) {
    HLOCAL h = static_cast<HLOCAL>(InterlockedExchangePointer(&kept, nullptr));
    if (!h)
        return nullptr;
    if (LocalSize(h) < bytes || !(*data = static_cast<unsigned char*>(LocalLock(h)))) {
        LocalFree(h);
        return nullptr;
    }
    std::memset(*data, 0, bytes);
    return h;
}

} // namespace

void* MemPlatformObtain(int32_t bytes, unsigned char** data) {
    const SIZE_T wanted = static_cast<SIZE_T>(bytes);
    if (wanted >= kKeptFrom && wanted <= kKeptUpTo)
        if (HLOCAL reused = TakeKept(wanted, data))
            return reused;
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, wanted);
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
    const SIZE_T size = LocalSize(h);
    if (size >= kKeptFrom && size <= kKeptUpTo && !InterlockedCompareExchangePointer(&kept, h, nullptr))
        return;
    LocalFree(h);
}
