/*
 * Tests CtMem, a zero-filled block whose constructor, Allocate and destructor keep two static
 * counters, BlockCount and TotalBytes, and CtDynMemZone, which is built on it. Tests compare these
 * counters against snapshots, so a test that leaves them off balance on purpose puts BlockCount
 * back by hand. The static RefuseAbove limit makes requests fail without exhausting memory; every
 * test that lowers it sets it back to INT32_MAX before it ends.
 */
#include "support/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Reads m.size bytes through m.data; every caller first ensures data is present or size is 0.
bool AllZero(const CtMem& m) {
    for (int32_t i = 0; i < m.size; ++i)
        if (m.data[i] != 0)
            return false;
    return true;
}

// Construction raises any request below 256 to 256, even negative ones and INT32_MIN, and keeps
// larger requests as asked: 10 gives 256, 300 gives 300. TotalBytes grows by the final size.
TEST(CtMem, ConstructionSizes) {
    struct Case {
        int32_t asked, size;
    } cases[] = {{10, 256}, {300, 300}, {-5, 256}, {256, 256}, {1, 256}, {-2147483647 - 1, 256}};
    for (const Case& c : cases) {
        int32_t total = CtMem::TotalBytes;
        CtMem m(c.asked);
        ASSERT_NE(m.data, nullptr) << c.asked;
        EXPECT_EQ(m.size, c.size) << c.asked;
        EXPECT_TRUE(AllZero(m));
        EXPECT_EQ(CtMem::TotalBytes, total + c.size);
    }
}

// An empty block holds neither data nor handle and adds nothing to TotalBytes, yet it raises
// BlockCount and its destruction does not lower it again.
TEST(CtMem, ZeroBytesHoldsNothingButStaysCounted) {
    int32_t count = CtMem::BlockCount, total = CtMem::TotalBytes;
    {
        CtMem m(0);
        EXPECT_EQ(m.data, nullptr);
        EXPECT_EQ(m.handle, nullptr);
        EXPECT_EQ(CtMem::BlockCount, count + 1);
        EXPECT_EQ(CtMem::TotalBytes, total);
    }
    EXPECT_EQ(CtMem::BlockCount, count + 1);
    CtMem::BlockCount = count;
}

TEST(CtMem, ConstructAndDestroyBalancesCounters) {
    int32_t count = CtMem::BlockCount, total = CtMem::TotalBytes;
    { CtMem m(1000); }
    EXPECT_EQ(CtMem::BlockCount, count);
    EXPECT_EQ(CtMem::TotalBytes, total);
}

// Growing from 256 to 1024 adds only the difference, 768, to TotalBytes and keeps the first 256
// bytes.
TEST(CtMem, ResizeKeepsContents) {
    CtMem m(256);
    for (int i = 0; i < 256; ++i)
        m.data[i] = static_cast<unsigned char>(i);
    int32_t total = CtMem::TotalBytes;
    ASSERT_EQ(m.Allocate(1024), 1);
    EXPECT_EQ(m.size, 1024);
    EXPECT_EQ(CtMem::TotalBytes, total + 768);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(m.data[i], i);
    // A resize may shrink below the construction minimum.
    ASSERT_EQ(m.Allocate(16), 1);
    EXPECT_EQ(m.size, 16);
    EXPECT_EQ(m.data[15], 15);
}

// Allocate on an empty object gives exactly the size asked for, with no 256 minimum, zero-filled
// and counted in TotalBytes.
TEST(CtMem, AllocateOnEmptyObject) {
    CtMem m(0);
    int32_t total = CtMem::TotalBytes;
    ASSERT_EQ(m.Allocate(100), 1);
    EXPECT_EQ(m.size, 100);
    EXPECT_TRUE(AllZero(m));
    EXPECT_EQ(CtMem::TotalBytes, total + 100);
}

// A negative size on an empty block is refused and data stays null. A refused grow keeps the old
// data pointer, size, contents and total.
TEST(CtMem, RefusedRequestLeavesObjectAsItWas) {
    CtMem empty(0);
    EXPECT_EQ(empty.Allocate(-1), 0);
    EXPECT_EQ(empty.data, nullptr);

    CtMem held(300);
    held.data[0] = 7;
    int32_t total = CtMem::TotalBytes;
    CtMem::RefuseAbove = 4096;
    EXPECT_EQ(held.Allocate(5000), 0);
    CtMem::RefuseAbove = INT32_MAX;
    ASSERT_NE(held.data, nullptr);
    EXPECT_EQ(held.size, 300);
    EXPECT_EQ(held.data[0], 7);
    EXPECT_EQ(CtMem::TotalBytes, total);
}

// A construction refused by RefuseAbove behaves like CtMem(0): no data, and it is counted in
// BlockCount without being uncounted on destruction.
TEST(CtMem, RefusedConstructionHoldsNothing) {
    CtMem::RefuseAbove = 1000;
    int32_t count = CtMem::BlockCount, total = CtMem::TotalBytes;
    {
        CtMem m(2000);
        EXPECT_EQ(m.data, nullptr);
        EXPECT_EQ(CtMem::BlockCount, count + 1); // stays counted
        EXPECT_EQ(CtMem::TotalBytes, total);
    }
    CtMem::RefuseAbove = INT32_MAX;
    EXPECT_EQ(CtMem::BlockCount, count + 1);
    CtMem::BlockCount = count;
}

// A block released may be handed out again (the platform keeps one of a
// working size): whatever the earlier owner wrote, a new block reads zero,
// has the size asked for, and resizes keeping what its owner wrote.
TEST(CtMem, BlocksObtainedAfterOthersAreReleasedReadZero) {
    // The sizes go up and down, so a released block may come back at another size. Each block is
    // filled with a pattern before it is released, so leftover bytes in a later block fail
    // AllZero.
    const int32_t sizes[] = {300 * 1024,      100 * 1024, 300 * 1024,  700 * 1024, 64 * 1024,
                             2 * 1024 * 1024, 65535,      1024 * 1024, 200 * 1024};
    for (int32_t size : sizes) {
        {
            CtMem m(size);
            ASSERT_NE(m.data, nullptr) << size;
            EXPECT_EQ(m.size, size);
            EXPECT_TRUE(AllZero(m)) << size;
            std::memset(m.data, 0xA5, static_cast<size_t>(m.size));
            // A grow of 4096 must keep the last byte the owner wrote.
            ASSERT_EQ(m.Allocate(size + 4096), 1) << size;
            EXPECT_EQ(m.data[size - 1], 0xA5) << size;
            std::memset(m.data, 0x5A, static_cast<size_t>(m.size));
        }
        CtMem empty(0);
        // A block gained through Allocate on an empty object must read zero as well, not only a
        // constructed one.
        ASSERT_EQ(empty.Allocate(size / 2), 1);
        EXPECT_TRUE(AllZero(empty)) << size;
    }
}

// The packer's workers obtain and release blocks at the same time.
TEST(CtMem, ThreadsObtainingAndReleasingAtOnceEachGetTheirOwnZeroBlock) {
    // Each thread counts into its own element, so no two workers write the same one. Their sizes
    // differ by 512 per thread.
    std::vector<int> dirty(4, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t, &dirty] {
            for (int round = 0; round < 200; ++round) {
                CtMem m(128 * 1024 + 512 * t);
                if (!m.data || !AllZero(m))
                    ++dirty[t];
                else
                    std::memset(m.data, t + 1, static_cast<size_t>(m.size));
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(dirty[t], 0) << t;
}

// The zone holds one 262144-byte zeroed block. It counts as one more block while the zone lives
// and is uncounted when the zone is destroyed.
TEST(CtDynMemZone, BlockAndSettings) {
    int32_t count = CtMem::BlockCount;
    {
        CtDynMemZone zone;
        EXPECT_EQ(zone.size, 262144);
        ASSERT_NE(zone.data, nullptr);
        EXPECT_TRUE(AllZero(zone));
        EXPECT_EQ(zone.setting0, 0);
        EXPECT_EQ(zone.setting1, 0);
        EXPECT_EQ(zone.setting2, 4);
        EXPECT_EQ(zone.setting3, 131072);
        EXPECT_EQ(CtMem::BlockCount, count + 1);
    }
    EXPECT_EQ(CtMem::BlockCount, count);
}

} // namespace
