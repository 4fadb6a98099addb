// Scoped zero-filled memory blocks from the platform's local heap.
#pragma once
#include <atomic>
#include <cstdint>

class CtMem {
  public:
    // bytes 0: no block. Otherwise a block of max(bytes, 256) zero bytes.
    explicit CtMem(int32_t bytes);
    virtual ~CtMem();
    CtMem(const CtMem&) = delete;
    CtMem& operator=(const CtMem&) = delete;

    // Obtains (or resizes, keeping the contents) a block of exactly bytes.
    // 1 on success; 0 leaves the object as it was.
    int Allocate(int32_t bytes);

    void* handle = nullptr;        // platform block; null without memory
    int32_t size = 0;              // meaningful only while handle is held
    unsigned char* data = nullptr; // fixed address of the block, or null

    // Changed by every thread that obtains or releases a block (velpack's
    // workers do so at once); each a count of its own, read only as such.
    static std::atomic<int32_t> TotalBytes; // bytes held by all blocks
    static std::atomic<int32_t> BlockCount; // objects constructed less blocks released

    // Fault injection for tests: requests above this many bytes are refused
    // as the platform would refuse them.
    static int32_t RefuseAbove;
};

// The zone created once at start-up; nothing reads its block or settings.
class CtDynMemZone : public CtMem {
  public:
    static constexpr int32_t kZoneBytes = 0x40000;
    CtDynMemZone();
    ~CtDynMemZone() override;

    int32_t setting0 = 0;
    int32_t setting1 = 0;
    int32_t setting2 = 0;
    int32_t setting3 = 0;
};
