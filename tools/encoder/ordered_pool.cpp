#include "tools/encoder/ordered_pool.h"
#include "tools/encoder/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vel_encode {

bool RunOrdered(const std::vector<OrderedItem>& items, unsigned threads, const OrderedLimits& limits,
                const std::function<void(size_t)>& make, const std::function<bool(size_t)>& take) {
    const size_t count = items.size();
    // A run within what the workers may start ahead: they never hold back
    // an item that the calling thread waits for.
    const uint64_t runWeight = std::min(limits.runWeight, limits.ahead);
    std::vector<uint64_t> before(count + 1, 0); // weight of the items before i
    for (size_t i = 0; i < count; ++i)
        before[i + 1] = before[i] + items[i].weight;
    std::vector<char> made(count, 0);
    std::mutex mutex;
    std::condition_variable ready; // the run waited for made
    std::condition_variable moved; // an item taken, or the stop
    size_t turn = 0;               // the item to be taken next
    size_t awaited = 0;            // the run turn..awaited-1 while waited for, else 0
    size_t pending = 0;            // items of that run not made
    bool stop = false;
    auto work = [&](size_t i) {
        bool go = true;
        {
            std::unique_lock<std::mutex> lock(mutex);
            moved.wait(lock, [&]() { return stop || i == turn || before[i + 1] - before[turn] <= limits.ahead; });
            go = !stop;
        }
        if (go)
            make(i);
        std::lock_guard<std::mutex> lock(mutex);
        made[i] = 1;
        if (i >= turn && i < awaited && --pending == 0)
            ready.notify_one();
    };
    std::thread pool([&]() { RunInIndexOrder(count, threads, work); });

    bool ok = true;
    size_t end = 0; // the run of items made and not taken yet ends here
    for (size_t i = 0; i < count && ok; ++i) {
        if (i == end) {
            end = i + 1;
            while (!items[i].alone && end < count && end - i < limits.runItems && !items[end].alone &&
                   before[end + 1] - before[i] <= runWeight)
                ++end;
            std::unique_lock<std::mutex> lock(mutex);
            pending = 0;
            for (size_t k = i; k < end; ++k)
                pending += made[k] ? 0 : 1;
            if (pending != 0) {
                awaited = end;
                ready.wait(lock, [&]() { return pending == 0; });
                awaited = 0;
            }
        }
        ok = take(i);
        std::lock_guard<std::mutex> lock(mutex);
        turn = i + 1;
        stop = !ok;
        moved.notify_all();
    }
    pool.join();
    return ok;
}

} // namespace vel_encode
