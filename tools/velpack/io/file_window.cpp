/*
 * Serves single bytes from a cached, aligned block of the file, refilling the block on a miss and
 * keeping the first read error for Error.
 */
#include "tools/velpack/io/file_window.h"

#include <algorithm>

namespace velpack {
namespace {

// Directories and headers lie close together: one window holds most of them.
constexpr uint64_t kWindowBytes = 16384;

} // namespace

uint8_t FileWindow::operator[](uint64_t at) const {
    // Past the end reads as 0 without touching the file.
    if (at >= size()) {
        return 0;
    }
    if (at >= start_ && at - start_ < window_.size()) {
        return window_[static_cast<size_t>(at - start_)];
    }
    // The window is aligned to kWindowBytes, so at 20000 it starts at 16384; near the file's end
    // it is shorter.
    start_ = at / kWindowBytes * kWindowBytes;
    window_.resize(static_cast<size_t>(std::min(kWindowBytes, size() - start_)));
    std::string error;
    if (!file_.ReadAt(start_, window_.data(), window_.size(), &error)) {
        // An empty window makes the next access read again; only the first error is kept.
        window_.clear();
        if (error_.empty()) {
            error_ = error;
        }
        return 0;
    }
    return window_[static_cast<size_t>(at - start_)];
}

} // namespace velpack
