// The one worker pool of the packer, the encoder and the benchmarks: every
// item once, largest first, so that one big item does not start last and run
// alone.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vel_pack {

// Calls work(i) once for each i in 0..count-1 on up to `threads` workers (0:
// every core), items taken in falling size(i), equal sizes in index order.
// work must be safe to call from several threads at once.
template <typename Size, typename Work> void RunLargestFirst(size_t count, unsigned threads, Size size, Work work) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, count));
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size(a) > size(b); });
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i = next++; i < order.size(); i = next++)
            work(order[i]);
    };
    if (threads <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
}

} // namespace vel_pack
