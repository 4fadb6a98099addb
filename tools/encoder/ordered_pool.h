// Work whose results go out in order, such as a payload's records: workers
// make the items in index order, and the calling thread takes each in its
// turn as soon as it is made, so that the memory of a result taken serves
// the next ones. A worker starts an item only while the items from the one
// to be taken next up to it weigh little enough: one slow item never lets
// the rest pile up behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vel_encode {

struct OrderedItem {
    // What the item's result holds while it waits for its turn (bytes).
    uint64_t weight = 0;
    // Slow to take: waited for on its own, not in a run of others.
    bool alone = false;
};

struct OrderedLimits {
    // A worker starts item i only while the weight of the items from the
    // one to be taken next up to i stays within this; the one to be taken
    // next always starts.
    uint64_t ahead = 0;
    // The calling thread waits for a run of up to runItems items of up to
    // runWeight together (and never more than ahead) at once, woken by the
    // worker that makes the last of them: one wake-up (two switches of
    // thread) for many small items.
    size_t runItems = 1;
    uint64_t runWeight = 0;
};

// Calls make(i) for every item on up to `threads` workers (0: one per
// processor), and take(i) on the calling thread for i = 0, 1, ... each once
// make(i) has returned. take returning false stops: no later item is taken,
// and items whose make has not started are left unmade. Returns false when
// take did. make must be safe to call from several threads at once; neither
// may throw, as a worker thread has nowhere to pass an exception to.
bool RunOrdered(const std::vector<OrderedItem>& items, unsigned threads, const OrderedLimits& limits,
                const std::function<void(size_t)>& make, const std::function<bool(size_t)>& take);

} // namespace vel_encode
