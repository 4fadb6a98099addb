// How a file is read into a block, the same on every system; the systems
// differ only in how a piece is read.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velpack {

// Reads a file of `listed` bytes (its size when opened) into `bytes` through
// readSome(into, room): the bytes read, 0 at the end, negative on failure.
// The block is read straight into, at the listed size; a block too small is
// given up rather than copied into a bigger one, and a file that grows
// meanwhile is read to its end all the same. False when a read fails.
template <typename ReadSome> bool ReadWhole(size_t listed, std::vector<uint8_t>* bytes, ReadSome readSome) {
    if (bytes->capacity() < listed + 1) {
        bytes->clear(); // what it held is not copied into the bigger block
    }
    bytes->resize(listed + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes->size()) {
            bytes->resize(bytes->size() + std::max<size_t>(bytes->size(), 65536));
        }
        const int64_t n = readSome(bytes->data() + done, bytes->size() - done);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    return true;
}

// Reads a file through readSome in pieces of exactly `piece` bytes (the
// last one shorter, none for an empty file) handed to take(bytes, size), one
// block of `piece` bytes read into again. 1 when the file is read to its end,
// 0 when take returned false, -1 when a read failed.
template <typename ReadSome, typename Take> int ReadPieces(size_t piece, ReadSome readSome, Take take) {
    std::vector<uint8_t> block(std::max<size_t>(piece, 1));
    for (;;) {
        size_t done = 0;
        while (done < block.size()) {
            const int64_t n = readSome(block.data() + done, block.size() - done);
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (done > 0 && !take(block.data(), done)) {
            return 0;
        }
        if (done < block.size()) {
            return 1;
        }
    }
}

} // namespace velpack
