/*
 * Counts CtMem objects and bytes, and routes blocks through the platform layer. The constructor
 * counts the object and sizes small requests up. Allocate obtains or resizes a block and adjusts
 * TotalBytes. The destructor releases the block and subtracts its bytes.
 */
#include "support/mem.h"

#include "support/mem_platform.h"

#include <cstdint>

std::atomic<int32_t> CtMem::TotalBytes{0};
std::atomic<int32_t> CtMem::BlockCount{0};
int32_t CtMem::RefuseAbove = INT32_MAX;

namespace {
constexpr int32_t kMinimumBlock = 256;

// The counters order nothing else: no other memory is read through them.
void Count(std::atomic<int32_t>& counter, int32_t change) {
    counter.fetch_add(change, std::memory_order_relaxed);
}
} // namespace

CtMem::CtMem(int32_t bytes) {
    Count(BlockCount, 1);
    // A request of 1 to 255 bytes becomes 256. When Allocate fails, handle stays null and the
    // destructor then does nothing.
    if (bytes != 0)
        Allocate(bytes < kMinimumBlock ? kMinimumBlock : bytes);
}

CtMem::~CtMem() {
    if (!handle)
        return;
    Count(BlockCount, -1);
    MemPlatformRelease(handle);
    Count(TotalBytes, -size);
    handle = nullptr;
    data = nullptr;
}

int CtMem::Allocate(int32_t bytes) {
    // A negative size would become a huge request on the platform.
    if (bytes < 0 || bytes > RefuseAbove)
        return 0;
    if (!handle) {
        void* h = MemPlatformObtain(bytes, &data);
        if (!h)
            return 0;
        handle = h;
        size = bytes;
        Count(TotalBytes, bytes);
        return 1;
    }
    void* h = MemPlatformResize(handle, bytes, &data);
    if (!h)
        return 0;
    // The count moves by the difference: a resize from 256 to 1000 bytes adds 744.
    Count(TotalBytes, bytes - size);
    handle = h;
    size = bytes;
    return 1;
}

CtDynMemZone::CtDynMemZone() : CtMem(kZoneBytes), setting0(0), setting1(0), setting2(4), setting3(0x20000) {}

CtDynMemZone::~CtDynMemZone() = default;
