// The packer's progress on a terminal: one line on standard error, redrawn
// in place, with the files and bytes done of the total and the rate.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

namespace velpack {

// The text of the line, e.g. "velpack: 3/12 files, 1.5 of 4.0 MiB, 2.0 MiB/s".
std::string ProgressText(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, double seconds);

class ProgressLine {
  public:
    // Draws nothing at all when enabled is false.
    ProgressLine(std::ostream& err, bool enabled, size_t files, uint64_t bytes);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One more file done; safe from several threads at once.
    void Add(uint64_t bytes);
    // The last drawing, then the line ends. Without it (a failure) the line
    // is ended as it stands.
    void Finish();

  private:
    void Draw(); // with mutex_ held
    void Stop(); // ends the ticker and the line

    std::ostream& err_;
    bool enabled_;
    size_t files_;
    uint64_t bytes_;
    size_t filesDone_ = 0;
    uint64_t bytesDone_ = 0;
    size_t drawnLength_ = 0;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
};

} // namespace velpack
