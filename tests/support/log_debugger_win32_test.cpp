// The debugger channel, read back the way a debug monitor reads it: through
// the system's shared DBWIN buffer and its two events, on a thread of its own
// since each writer waits for the monitor to take the previous text.
#include "support/log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class DebugMonitor {
  public:
    DebugMonitor() {
        if (Ready())
            thread_ = std::thread([this] { Serve(); });
    }
    ~DebugMonitor() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (view_)
            UnmapViewOfFile(view_);
        for (HANDLE h : {mapping_, dataReady_, bufferReady_})
            if (h)
                CloseHandle(h);
    }
    bool Ready() const { return bufferReady_ && dataReady_ && view_; }
    // The texts received so far, after waiting up to a second for count of them.
    std::vector<std::string> Texts(size_t count) {
        for (int i = 0; i < 100 && Size() < count; ++i)
            Sleep(10);
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

  private:
    void Serve() {
        while (!stop_) {
            SetEvent(bufferReady_);
            if (WaitForSingleObject(dataReady_, 20) != WAIT_OBJECT_0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.emplace_back(view_ + sizeof(DWORD)); // the writer's process id comes first
        }
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_.size();
    }

    HANDLE bufferReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    HANDLE dataReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    HANDLE mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER");
    const char* view_ =
        mapping_ ? static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096)) : nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

TEST(LogDebuggerChannel, ReportsReachTheDebuggerOutput) {
    DebugMonitor monitor;
    ASSERT_TRUE(monitor.Ready());
    {
        LogDebuggerChannel channel(69);
        LogReport(69, "Checkword erreur");
        LogReport(70, "elsewhere"); // no channel 70 nor 0: nothing is written
        LogReport(0x10045, "same low bits");
    }
    LogReport(69, "after the channel is gone");
    EXPECT_EQ(monitor.Texts(4), (std::vector<std::string>{"Checkword erreur", "\r\n", "same low bits", "\r\n"}));
}

} // namespace
