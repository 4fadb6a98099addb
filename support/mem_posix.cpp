#include "support/mem_platform.h"

#include <cstdlib>

// The handle is the block itself: without a local heap there is nothing to
// lock, and the address stays valid while the block is held.
void* MemPlatformObtain(int32_t bytes, unsigned char** data) {
    void* p = std::calloc(1, bytes > 0 ? static_cast<size_t>(bytes) : 1);
    *data = static_cast<unsigned char*>(p);
    return p;
}

void* MemPlatformResize(void* handle, int32_t bytes, unsigned char** data) {
    void* p = std::realloc(handle, bytes > 0 ? static_cast<size_t>(bytes) : 1);
    *data = static_cast<unsigned char*>(p ? p : handle);
    return p;
}

void MemPlatformRelease(void* handle) {
    std::free(handle);
}
