/*
 * Keeps the packer's progress line on standard error. The constructor draws once and starts a
 * ticker thread that redraws every kTick until stopped, while packing threads call Add to count
 * files and bytes. The counters, drawnLength_ and stopping_ are all guarded by mutex_, and Draw
 * runs only with it held. Finish draws a last time and then stops; Stop runs once, ends the ticker
 * and writes the newline, and the destructor calls it so a line cut short is still ended. When
 * disabled, nothing is drawn and no thread starts.
 */
#include "tools/velpack/cli/progress.h"

#include <cstdio>
#include <ostream>

namespace velpack {
namespace {

// Redrawn this often, so that the rate moves even while one large file is
// being compressed.
constexpr std::chrono::milliseconds kTick(250);

} // namespace

std::string ProgressText(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, double seconds) {
    // One unit for all three figures, chosen by the total.
    double unit = 1024.0;
    const char* name = "KiB";
    // E.g. a 4 MiB total with 1.5 MiB done in 0.75 s picks MiB and gives "1.5 of 4.0 MiB, 2.0
    // MiB/s"; any total under 1 MiB is shown in KiB.
    if (bytes >= (uint64_t{1} << 30)) {
        unit = 1024.0 * 1024.0 * 1024.0;
        name = "GiB";
    } else if (bytes >= (uint64_t{1} << 20)) {
        unit = 1024.0 * 1024.0;
        name = "MiB";
    }
    // At zero seconds the rate is shown as 0 rather than divided by zero.
    double rate = seconds > 0 ? static_cast<double>(bytesDone) / seconds : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "velpack: %zu/%zu files, %.1f of %.1f %s, %.1f %s/s", filesDone, files,
                  static_cast<double>(bytesDone) / unit, static_cast<double>(bytes) / unit, name, rate / unit, name);
    return text;
}

ProgressLine::ProgressLine(std::ostream& err, bool enabled, size_t files, uint64_t bytes)
    : err_(err), enabled_(enabled), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {
    if (!enabled_) {
        return;
    }
    // The lock is held across the first drawing and the thread start, so the ticker cannot draw
    // until the constructor lets go.
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
    ticker_ = std::thread([this] {
        std::unique_lock<std::mutex> held(mutex_);
        // wait_for releases mutex_ while waiting, so Add is not held up; it returns true once
        // stopping_ is set, which ends the loop, and each timeout redraws.
        while (!wake_.wait_for(held, kTick, [this] { return stopping_; })) {
            Draw();
        }
    });
}

ProgressLine::~ProgressLine() {
    Stop();
}

void ProgressLine::Add(uint64_t bytes) {
    if (!enabled_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++filesDone_;
    bytesDone_ += bytes;
}

void ProgressLine::Finish() {
    if (!enabled_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Draw();
    }
    Stop();
}

void ProgressLine::Draw() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = ProgressText(filesDone_, files_, bytesDone_, bytes_, seconds);
    size_t length = line.size();
    // Blanks over what a longer earlier line left.
    if (length < drawnLength_) {
        // E.g. a 50-character line followed by a 47-character one gets 3 blanks; drawnLength_
        // keeps the unpadded length.
        line.append(drawnLength_ - length, ' ');
    }
    drawnLength_ = length;
    err_ << '\r' << line << std::flush;
}

void ProgressLine::Stop() {
    if (!enabled_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call returns here, so Finish followed by the destructor ends the line only
        // once.
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    // Notified and joined outside the lock, since the ticker needs mutex_ to wake and leave.
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
    err_ << '\n' << std::flush;
}

} // namespace velpack
