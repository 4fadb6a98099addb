// Items made on workers and taken in order: every item made and taken once,
// in index order and only once made, for any number of workers and runs; a
// worker never starts an item beyond the weight allowed ahead of the one to
// be taken next; and a refused item stops the taking and the making.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/encoder/ordered_pool.h"

using vel_encode::OrderedItem;
using vel_encode::OrderedLimits;
using vel_encode::RunOrdered;

namespace {

// Weights of all sizes, with items heavier than any limit below, and now
// and then one taken alone.
std::vector<OrderedItem> MixedItems(size_t count) {
    std::vector<OrderedItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        items[i].weight = i % 23 == 5 ? 500 : (i * 37) % 100;
        items[i].alone = i % 17 == 3;
    }
    return items;
}

// Weight of the items first..last (both included).
uint64_t WeightOf(const std::vector<OrderedItem>& items, size_t first, size_t last) {
    uint64_t sum = 0;
    for (size_t k = first; k <= last; ++k)
        sum += items[k].weight;
    return sum;
}

// Work of uneven length, so that the workers finish out of order.
void Busy(size_t i) {
    if (i % 7 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200 + (i * 131) % 700));
    else
        std::this_thread::yield();
}

// What the workers make, checked by the taking thread; and whether an item
// started beyond what the limits allow.
struct Watch {
    explicit Watch(const std::vector<OrderedItem>& list, uint64_t ahead) : items(list), ahead(ahead) {
        results.assign(items.size(), 0);
        makes.assign(items.size(), 0);
    }

    // At the start of make(i): the items from the one to be taken next up
    // to i must weigh within the limit, unless i is that one. `next` is
    // moved before the pool moves its own turn, so it is never behind it.
    void Started(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        ++makes[i];
        if (i > next && WeightOf(items, next, i) > ahead)
            ++beyond;
    }

    const std::vector<OrderedItem>& items;
    const uint64_t ahead;
    std::mutex mutex;
    size_t next = 0; // the item to be taken next
    size_t beyond = 0;
    std::vector<int> makes;
    std::vector<uint64_t> results;
};

struct Case {
    unsigned threads;
    uint64_t ahead;
    size_t runItems;
    uint64_t runWeight;
};

TEST(OrderedPool, TakesEveryItemInOrderOnceMadeWithAnyWorkersAndRuns) {
    // Runs of more weight than allowed ahead among them: the taking thread
    // must not wait for an item that no worker may start yet.
    const Case cases[] = {
        {1, 1000, 1, 0},           {2, 0, 1, 0},  {2, 150, 32, 1000}, {3, 250, 4, 200},
        {8, 100000, 32, 1u << 20}, {8, 60, 1, 0}, {0, 300, 8, 400},
    };
    const std::vector<OrderedItem> items = MixedItems(300);
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", ahead " + std::to_string(c.ahead) + ", runs of " +
                     std::to_string(c.runItems));
        Watch watch(items, c.ahead);
        std::vector<size_t> taken;
        const OrderedLimits limits{c.ahead, c.runItems, c.runWeight};
        const bool ok = RunOrdered(
            items, c.threads, limits,
            [&](size_t i) {
                watch.Started(i);
                Busy(i);
                watch.results[i] = i * i + 1;
            },
            [&](size_t i) {
                EXPECT_EQ(watch.results[i], i * i + 1) << "item " << i << " taken before it was made";
                taken.push_back(i);
                std::lock_guard<std::mutex> lock(watch.mutex);
                watch.next = i + 1;
                return true;
            });
        EXPECT_TRUE(ok);
        ASSERT_EQ(taken.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(taken[i], i);
            EXPECT_EQ(watch.makes[i], 1) << "item " << i;
        }
        EXPECT_EQ(watch.beyond, 0u);
    }
}

TEST(OrderedPool, NoItemStartsBeyondTheWeightAheadWhileTheFirstIsSlowToTake) {
    // Four workers could start items 0..3 at once; items 0..3 weigh 40, more
    // than the 35 allowed, so item 3 waits until item 0 is taken.
    std::vector<OrderedItem> items(40, OrderedItem{10, false});
    Watch watch(items, 35);
    std::atomic<bool> firstTaken{false};
    std::atomic<bool> startedEarly{false};
    const bool ok = RunOrdered(
        items, 4, OrderedLimits{35, 1, 0},
        [&](size_t i) {
            watch.Started(i);
            if (i == 3 && !firstTaken)
                startedEarly = true;
        },
        [&](size_t i) {
            if (i == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                firstTaken = true;
            }
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.next = i + 1;
            return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(startedEarly);
    EXPECT_EQ(watch.beyond, 0u);
}

TEST(OrderedPool, ARefusedItemStopsTheTakingAndTheMaking) {
    const std::vector<OrderedItem> items = MixedItems(2000);
    for (unsigned threads : {1u, 2u, 6u}) {
        for (size_t refused : {size_t{0}, size_t{41}, size_t{1999}}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", refused " + std::to_string(refused));
            const uint64_t ahead = 400;
            Watch watch(items, ahead);
            std::vector<size_t> taken;
            const bool ok = RunOrdered(
                items, threads, OrderedLimits{ahead, 8, 300},
                [&](size_t i) {
                    watch.Started(i);
                    Busy(i);
                },
                [&](size_t i) {
                    taken.push_back(i);
                    std::lock_guard<std::mutex> lock(watch.mutex);
                    watch.next = i + 1;
                    return i != refused;
                });
            EXPECT_FALSE(ok);
            ASSERT_EQ(taken.size(), refused + 1);
            EXPECT_EQ(taken.back(), refused);
            // Made: every item up to the refused one, then at most what
            // could start while it was the next to be taken.
            for (size_t i = 0; i < items.size(); ++i) {
                if (i <= refused) {
                    EXPECT_EQ(watch.makes[i], 1) << "item " << i;
                } else if (WeightOf(items, refused, i) > ahead) {
                    EXPECT_EQ(watch.makes[i], 0) << "item " << i;
                }
            }
            EXPECT_EQ(watch.beyond, 0u);
        }
    }
}

TEST(OrderedPool, NoItemsNoCalls) {
    int calls = 0;
    EXPECT_TRUE(RunOrdered(
        {}, 4, OrderedLimits{}, [&](size_t) { ++calls; },
        [&](size_t) {
            ++calls;
            return true;
        }));
    EXPECT_EQ(calls, 0);
}

} // namespace
