// The one worker pool of the packer, the encoder and the benchmarks: every
// item once, in a given order, on a few threads.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace vel_encode {

// How many workers `threads` asks for: 0 is one per processor.
inline unsigned WorkerThreads(unsigned threads) {
    return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// Room for `count` pieces of work at once, shared by threads of different
// jobs (the workers of a pool and the helpers of one large entry), so that
// together they never run more at once than the workers asked for. A holder
// waits for nothing else while it holds its place, so no two wait on each
// other.
class WorkSlots {
  public:
    explicit WorkSlots(unsigned count) : free_(std::max(count, 1u)) {}
    void Acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&]() { return free_ > 0; });
        --free_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;
};

// Holds a place of `slots` (none when null) for as long as it lives.
class SlotHeld {
  public:
    explicit SlotHeld(WorkSlots* slots) : slots_(slots) {
        if (slots_)
            slots_->Acquire();
    }
    ~SlotHeld() {
        if (slots_)
            slots_->Release();
    }
    SlotHeld(const SlotHeld&) = delete;
    SlotHeld& operator=(const SlotHeld&) = delete;

  private:
    WorkSlots* slots_;
};

// Calls work(order[0]), work(order[1]) ... once each on up to `threads`
// workers (0: every core), each worker taking the next item as it is free.
// work must be safe to call from several threads at once.
template <typename Work> void RunInTurn(const std::vector<size_t>& order, unsigned threads, Work work) {
    threads = static_cast<unsigned>(std::min<size_t>(WorkerThreads(threads), order.size()));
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

// Items 0..count-1 in index order: results that go out in that order can go
// as they come.
template <typename Work> void RunInIndexOrder(size_t count, unsigned threads, Work work) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    RunInTurn(order, threads, work);
}

// Items in falling size(i), equal sizes in index order, so that one big item
// does not start last and run alone.
template <typename Size, typename Work> void RunLargestFirst(size_t count, unsigned threads, Size size, Work work) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size(a) > size(b); });
    RunInTurn(order, threads, work);
}

} // namespace vel_encode
