#include "support/mem.h"

#include <gtest/gtest.h>

namespace {

bool AllZero(const CtMem& m) {
    for (int32_t i = 0; i < m.size; ++i)
        if (m.data[i] != 0)
            return false;
    return true;
}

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

TEST(CtMem, AllocateOnEmptyObject) {
    CtMem m(0);
    int32_t total = CtMem::TotalBytes;
    ASSERT_EQ(m.Allocate(100), 1);
    EXPECT_EQ(m.size, 100);
    EXPECT_TRUE(AllZero(m));
    EXPECT_EQ(CtMem::TotalBytes, total + 100);
}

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
